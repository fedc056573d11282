// Blades whose section changes along the span: ElementPolars (one table per
// blade element) and the model classes built on it. The blade-element models
// share _aelith's model surface (ModelBinding); the free-wake rotor takes its
// settings from a whole-blade free-wake rotor and its polars per element.
#include <string>

#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"
#include "src/model_binding.hpp"

namespace aelith::py {
namespace {

// _ElementPolars ------------------------------------------------------------------

constexpr Param kPolarsParams[] = {{"tables"}};
constexpr Signature kPolarsSig("_ElementPolars.__new__", kPolarsParams);

// Builds an _ElementPolars from a list or tuple whose items are each a _SectionPolar, copied
// whole, or a TabulatedPolar, wrapped as a one-table section; any other item raises TypeError
// naming its index. The core's make_element_polars then checks the collected tables, and its
// failure becomes the raised exception.
PyObject* polars_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[1];
  if (!parse_tuple(kPolarsSig, args, kwargs, a)) return nullptr;
  // Other iterables are refused before anything is copied.
  if (!PyList_Check(a[0]) && !PyTuple_Check(a[0])) {
    wrong_type("tables", a[0], "list of TabulatedPolar");
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    Owned seq(PySequence_Tuple(a[0]));  // a snapshot: the list cannot change under the loop
    if (!seq) return nullptr;
    const Py_ssize_t n = PyTuple_Size(seq.get());
    std::vector<SectionPolar> tables;
    tables.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
      PyObject* item = PyTuple_GetItem(seq.get(), k);
      // A _SectionPolar is tried first and pushed unchanged.
      if (is_instance<SectionPolar>(item)) {
        Shared<SectionPolar> t;
        if (!t.acquire(item)) return nullptr;
        tables.push_back(*t);
        continue;
      }
      if (!is_instance<TabulatedPolar>(item)) {
        // If the type name itself cannot be fetched, that error stays set instead of the
        // TypeError.
        Owned tn(PyType_GetName(Py_TYPE(item)));
        if (tn)
          PyErr_Format(PyExc_TypeError, "argument 'tables': item %zd is a '%U', not a TabulatedPolar or _SectionPolar",
                       k, tn.get());
        return nullptr;
      }
      Shared<TabulatedPolar> t;
      if (!t.acquire(item)) return nullptr;
      tables.push_back(SectionPolar::single(*t));
    }
    Result<ElementPolars> r = make_element_polars(std::move(tables));
    if (!r.ok()) return raise(r.failure());
    return new_object<ElementPolars>(type, std::move(r).value());
  });
}

PyObject* polars_count(const ElementPolars& p) { return PyLong_FromSize_t(p.tables.size()); }

// Turns each element's section back into a Python object: a section of exactly one table with one
// Mach and one Reynolds point comes back as a TabulatedPolar copy of that table, and any other as
// a _SectionPolar copy. Owned drops the half-filled list on an early return.
PyObject* polars_tables(const ElementPolars& p) {
  Owned out(PyList_New(static_cast<Py_ssize_t>(p.tables.size())));
  if (!out) return nullptr;
  for (std::size_t k = 0; k < p.tables.size(); ++k) {
    const SectionPolar& s = p.tables[k];
    PyObject* t = s.tables().size() == 1 && s.n_mach() == 1 && s.n_re() == 1
                      ? new_object<TabulatedPolar>(TabulatedPolar(s.tables()[0]))
                      : new_object<SectionPolar>(SectionPolar(s));
    if (t == nullptr) return nullptr;
    // PyList_SetItem takes over the reference to t, so no decref follows.
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), t);
  }
  return out.release();
}

PyGetSetDef kPolarsGetSet[] = {computed<polars_count>("n_elements", "Number of element tables."),
                                computed<polars_tables>("tables", "The element polars, root to tip: a copy of each single table\n"
                                                                  "(TabulatedPolar), the others as _SectionPolar."),
                                kEndGetSet};

// Whether `polar` serves `defn`'s blade; sets ValueError naming the argument otherwise.
bool polar_matches(const ElementPolars& polar, std::uint64_t n_elements) {
  // covers_elements decides the match; the message reports the table count against the blade's
  // element count.
  if (covers_elements(polar, static_cast<std::size_t>(n_elements))) return true;
  PyErr_Format(PyExc_ValueError, "argument 'polar': holds %zu element tables, the blade has %llu elements",
               polar.tables.size(), static_cast<unsigned long long>(n_elements));
  return false;
}

// Blade-element models ------------------------------------------------------------

}  // namespace

// A specialization must sit in the namespace of the template it specializes, so this one is
// declared outside the anonymous namespace; it sets ElementPolars' polar_suffix to 'Sections'.
template <>
inline constexpr const char* polar_suffix<ElementPolars> = "Sections";

namespace {

// ModelBinding's surface with a constructor that refuses element polars of the
// wrong count, and a zero azimuth count, with a ValueError (before the core's
// own assertions).
template <class Info>
struct SectionBinding : ModelBinding<Info> {
  using Base = ModelBinding<Info>;
  using Model = typename Info::Model;

  // The argument array is sized by the Info's ctor_params: a[0] is defn, a[1] the polar, and the
  // rest go to Info::convert_settings from a + 2. The checks run in order (conversion, element
  // count, then n_psi), so a wrong table count is reported before a zero azimuth count.
  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* a[std::size(Info::ctor_params)];
    if (!parse_tuple(Base::ctor_signature(), args, kwargs, a)) return nullptr;
    return guarded([&]() -> PyObject* {
      Shared<RotorDefinition> defn;
      Shared<ElementPolars> polar;
      // Value-initialized, so every setting starts at zero or its member default before
      // conversion.
      typename Info::Settings settings{};
      if (!to_instance("defn", a[0], defn) || !to_instance("polar", a[1], polar) ||
          !Info::convert_settings(a + 2, settings) || !polar_matches(*polar, defn->blade.n_elements)) {
        return nullptr;
      }
      if (settings.n_psi == 0) {
        PyErr_SetString(PyExc_ValueError, "argument 'n_psi_elements': must be >= 1");
        return nullptr;
      }
      // Info::build makes the core model, which new_object places in an instance of type, the
      // class being constructed or a subclass.
      return new_object<Model>(type, Info::build(*defn, *polar, settings));
    });
  }

  // Registers the class under the name ModelBinding derives for Info, with the constructor
  // signature as its docstring and ModelBinding's properties and methods.
  static PyObject* make() {
    return register_class<Model>({
        .name = Base::names().qualified_name.c_str(),
        .doc = text_signature(Base::ctor_signature(), false),
        .subclassable = true,
        .tp_new = tp_new,
        .getset = Base::properties(),
        .methods = Base::methods(),
    });
  }
};

// The quasi-static model over element polars; build converts the 64-bit azimuth count to size_t
// for the core.
struct QsSections : BemModelInfo<QuasiStaticBEM<ElementPolars>, ElementPolars, QuasiStaticRotorState> {
  static constexpr const char* module = "aelith._native";
  static constexpr const char* stem = "_QuasiStaticBEM";
  static QuasiStaticBEM<ElementPolars> build(const RotorDefinition& d, const ElementPolars& p, const Settings& s) {
    return make_quasi_static_bem(d, p, static_cast<std::size_t>(s.n_psi));
  }
};

struct PpSections : BemModelInfo<PittPetersModel<ElementPolars>, ElementPolars, PittPetersRotorState> {
  static constexpr const char* module = "aelith._native";
  static constexpr const char* stem = "_PittPetersModel";
  static PittPetersModel<ElementPolars> build(const RotorDefinition& d, const ElementPolars& p, const Settings& s) {
    return make_pitt_peters_model(d, p, static_cast<std::size_t>(s.n_psi));
  }
};

// Oye's constructor takes a coupling gain after the azimuth count, so it needs its own parameter
// list.
constexpr Param kOyeParams[] = {{"defn"}, {"polar"}, {"n_psi_elements"}, {"coupling_k"}};

// Unlike the other two, supplies its own Settings, parameter list and settings converter for
// coupling_k, and exposes coupling_k as a read-only property.
struct OyeSections : BemModelInfo<OyeBEMModel<ElementPolars>, ElementPolars, OyeRotorState> {
  struct Settings {
    std::uint64_t n_psi = 0;
    double coupling_k = 0.0;
  };
  static constexpr const char* module = "aelith._native";
  static constexpr const char* stem = "_OyeBEMModel";
  static constexpr const auto& ctor_params = kOyeParams;
  static constexpr PyGetSetDef extra_property = readonly<&OyeBEMModel<ElementPolars>::coupling_k>("coupling_k");
  // a points at tp_new's slots from a + 2, so a[0] is n_psi_elements and a[1] coupling_k.
  static bool convert_settings(PyObject** a, Settings& s) {
    return to_u64("n_psi_elements", a[0], s.n_psi) && to_f64("coupling_k", a[1], s.coupling_k);
  }
  static OyeBEMModel<ElementPolars> build(const RotorDefinition& d, const ElementPolars& p, const Settings& s) {
    return make_oye_bem_model(d, p, static_cast<std::size_t>(s.n_psi), s.coupling_k);
  }
};

// Free wake ------------------------------------------------------------------------

using SectionRotor = vpm::VpmRotor<ElementPolars>;

constexpr Param kVpmParams[] = {{"rotor"}, {"polar"}};
constexpr Signature kVpmSig("_VpmRotorSections.__new__", kVpmParams);

// The settings, grid and blade dynamics of `base` with the element polars.
template <class P>
bool copy_rotor(PyObject* o, const ElementPolars& polar, std::optional<SectionRotor>& out) {
  // Returns false only when o is not a VpmRotor<P>; once the class matches it returns true,
  // leaving out empty if acquire failed, so the caller tells the two apart by checking out.
  if (!is_instance<vpm::VpmRotor<P>>(o)) return false;
  Shared<vpm::VpmRotor<P>> base;
  if (!base.acquire(o)) return true;
  const vpm::VpmRotor<P>& b = *base;
  // Every listed field of base is copied; only the polar is replaced by the element polars.
  out.emplace(SectionRotor{polar, b.n_blades, b.n_elements, b.flap, b.servoflap, b.servo_active, b.CL_alpha_per_rad,
                           b.swashplate_gain, b.swashplate_phase_rad, b.grid, b.servo_stiffness_integral, b.config});
  return true;
}

PyObject* vpm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[2];
  if (!parse_tuple(kVpmSig, args, kwargs, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Shared<ElementPolars> polar;
    if (!to_instance("polar", a[1], polar)) return nullptr;
    std::optional<SectionRotor> r;
    // The linear-polar rotor class is tried first, then the tabulated one; a rotor already over
    // element polars is not accepted as a base.
    if (!copy_rotor<LinearPolar>(a[0], *polar, r) && !copy_rotor<TabulatedPolar>(a[0], *polar, r)) {
      wrong_type("rotor", a[0], "_VpmRotorLinear or _VpmRotorTabulated");
      return nullptr;
    }
    // A class matched but its acquire failed, so the error it left set is returned.
    if (!r) return nullptr;
    // The element count is taken from the copied rotor, so a polar of the wrong length is refused
    // only after the copy.
    if (!polar_matches(*polar, r->n_elements)) return nullptr;
    return new_object<SectionRotor>(type, std::move(*r));
  });
}

// self is acquired only to confirm it is a section rotor; the state is a default VpmRotorState,
// the same for every rotor.
PyObject* vpm_initial_state(PyObject* self, PyObject*) {
  Shared<SectionRotor> m;
  if (!m.acquire(self)) return nullptr;
  return guarded([&] { return new_object<vpm::VpmRotorState>(vpm::VpmRotorState{}); });
}

constexpr Param kVpmForcesParams[] = {{"_inputs"}, {"_state"}};
constexpr Signature kVpmForcesSig("_VpmRotorSections.compute_forces", kVpmForcesParams);

// The arguments are still parsed and type-checked, so a wrong argument is reported as such; valid
// ones always end in the runtime error carrying vpm::kNoComputeForcesMessage.
PyObject* vpm_compute_forces(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<SectionRotor> m;
  if (!m.acquire(self)) return nullptr;
  PyObject* a[2];
  Shared<RotorInputs> in;
  Shared<vpm::VpmRotorState> st;
  if (!parse_fastcall(kVpmForcesSig, args, nargs, kw, a) || !to_instance("_inputs", a[0], in) ||
      !to_instance("_state", a[1], st)) {
    return nullptr;
  }
  return guarded([] { return raise(runtime_error(vpm::kNoComputeForcesMessage)); });
}

constexpr Param kVpmStepParams[] = {{"inputs"}, {"state"}, {"dt"}, {"integration_method", "..."}};
constexpr Signature kVpmStepSig("_VpmRotorSections.step", kVpmStepParams);

PyObject* vpm_step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<SectionRotor> m;
  if (!m.acquire(self)) return nullptr;
  PyObject* a[4];
  Shared<RotorInputs> in;
  Shared<vpm::VpmRotorState> st;
  // Left uninitialized; they are read only after their conversions have succeeded.
  double dt;
  IntegrationMethod method;
  if (!parse_fastcall(kVpmStepSig, args, nargs, kw, a) || !to_instance("inputs", a[0], in) ||
      !to_instance("state", a[1], st) || !to_f64("dt", a[2], dt) ||
      !to_integration_method("integration_method", a[3], method)) {
    return nullptr;
  }
  return guarded([&] { return pair_result(vpm::step(*m, *in, *st, dt, method)); });
}

// The table ends with the all-null entry Python requires.
PyMethodDef kVpmMethods[] = {
    {"initial_rotor_state", vpm_initial_state, METH_NOARGS, "initial_rotor_state($self)\n--\n\n"},
    {"step", as_cfunction(&vpm_step), METH_FASTCALL | METH_KEYWORDS,
     "step($self, inputs, state, dt, integration_method=None)\n--\n\n"},
    {"compute_forces", as_cfunction(&vpm_compute_forces), METH_FASTCALL | METH_KEYWORDS,
     "compute_forces($self, _inputs, _state)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

// Not subclassable, unlike the model classes below.
PyObject* make_ElementPolars() {
  return register_class<ElementPolars>({
      .name = "aelith._native._ElementPolars",
      .doc = "_ElementPolars(tables)\n--\n\n"
             "One polar per blade element, root to tip: a TabulatedPolar (copied) or a\n"
             "_SectionPolar over Mach and/or Reynolds number (shared, immutable).",
      .subclassable = false,
      .tp_new = polars_new,
      .getset = kPolarsGetSet,
  });
}

PyObject* make_QuasiStaticBEMSections() { return SectionBinding<QsSections>::make(); }
PyObject* make_PittPetersModelSections() { return SectionBinding<PpSections>::make(); }
PyObject* make_OyeBEMModelSections() { return SectionBinding<OyeSections>::make(); }

PyObject* make_VpmRotorSections() {
  return register_class<SectionRotor>({
      .name = "aelith._native._VpmRotorSections",
      .doc = "_VpmRotorSections(rotor, polar)\n--\n\n"
             "The free-wake rotor `rotor` (its blade, settings and dynamics) with one polar\n"
             "per lifting-line element.",
      .subclassable = true,
      .tp_new = vpm_new,
      .methods = kVpmMethods,
  });
}

}  // namespace aelith::py
