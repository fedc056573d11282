// Section aerodynamics over the flow: section polars over Mach and Reynolds
// number (_SectionPolar), the air an evaluation's elements work in (a copy of
// RotorInputs with its speed of sound and viscosity), and the advancing tip's
// Mach number.
#include <cmath>
#include <string>
#include <vector>

#include "aelith/atmosphere.hpp"
#include "aelith/bem_common.hpp"
#include "aelith/polar.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"

namespace aelith::py {
namespace {

// None -> empty grid, otherwise a list of floats.
bool to_grid(const char* name, PyObject* o, std::vector<double>& out) {
  // Clearing first means a None leaves the vector empty even if the caller passed one already
  // filled. An empty grid is how a number the tables do not vary with is represented, and
  // grid_or_none turns it back into None.
  out.clear();
  if (o == Py_None) return true;
  return to_f64_list(name, o, out);
}

constexpr Param kSectionParams[] = {{"tables"}, {"mach"}, {"reynolds"}};
constexpr Signature kSectionSig("_SectionPolar.__new__", kSectionParams);

// Builds the polar in four steps: the type of tables, the two grids, a copy of each
// TabulatedPolar, then SectionPolar::create. Any failure in these steps returns nullptr with a
// Python error set, and create's own failure is raised through raise().
PyObject* section_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[3];
  if (!parse_tuple(kSectionSig, args, kwargs, a)) return nullptr;
  // Only a list or tuple is accepted here, although PySequence_Tuple below would take any
  // iterable; anything else gets a TypeError naming 'tables'.
  if (!PyList_Check(a[0]) && !PyTuple_Check(a[0])) {
    wrong_type("tables", a[0], "list of TabulatedPolar");
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    std::vector<double> mach, re;
    if (!to_grid("mach", a[1], mach) || !to_grid("reynolds", a[2], re)) return nullptr;
    // The tuple is a fixed snapshot, so the count n and the borrowed items from PyTuple_GetItem
    // stay valid for the loop while seq holds them.
    Owned seq(PySequence_Tuple(a[0]));
    if (!seq) return nullptr;
    const Py_ssize_t n = PyTuple_Size(seq.get());
    std::vector<TabulatedPolar> tables;
    tables.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
      PyObject* item = PyTuple_GetItem(seq.get(), k);
      // Each item is type-checked before it is acquired, so the error can name the item's index
      // and type, e.g. "item 2 is a 'float'".
      if (!is_instance<TabulatedPolar>(item)) {
        // If PyType_GetName fails, its own error stays set and nullptr is still returned.
        Owned tn(PyType_GetName(Py_TYPE(item)));
        if (tn) PyErr_Format(PyExc_TypeError, "argument 'tables': item %zd is a '%U', not a TabulatedPolar", k, tn.get());
        return nullptr;
      }
      Shared<TabulatedPolar> t;
      if (!t.acquire(item)) return nullptr;
      // The vector holds values, so each table is copied out of its Python object and the new
      // polar does not depend on the objects passed in.
      tables.push_back(*t);
    }
    // Tables and grids are moved into create, which decides whether they fit together.
    Result<SectionPolar> r = SectionPolar::create(std::move(tables), std::move(mach), std::move(re));
    if (!r.ok()) return raise(r.failure());
    return new_object<SectionPolar>(type, std::move(r).value());
  });
}

constexpr Param kLinearParams[] = {{"polar"}, {"compressibility"}};
constexpr Signature kLinearSig("_SectionPolar.linear", kLinearParams);

PyObject* section_linear(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[2];
  if (!parse_fastcall(kLinearSig, args, nargs, kw, a)) return nullptr;
  Shared<LinearPolar> p;
  std::string kind;
  if (!to_instance("polar", a[0], p) || !to_text("compressibility", a[1], kind)) return nullptr;
  // Value-initialised only so it has a value; both accepted branches overwrite it, and every other
  // string returns first.
  Compressibility c{};
  // The match is exact and case-sensitive, so "Prandtl-Glauert" is rejected with the ValueError
  // below.
  if (kind == "none") {
    c = Compressibility::none;
  } else if (kind == "prandtl-glauert") {
    c = Compressibility::prandtl_glauert;
  } else {
    PyErr_Format(PyExc_ValueError, "argument 'compressibility': must be 'none' or 'prandtl-glauert', got '%s'",
                 kind.c_str());
    return nullptr;
  }
  return guarded([&] { return new_object<SectionPolar>(SectionPolar::linear(*p, c)); });
}

constexpr Param kArrParams[] = {{"alpha_rad"}, {"mach"}, {"reynolds"}};
constexpr Signature kArrSig("_SectionPolar.cl_cd_arr", kArrParams);

// cl_cd_arr(alpha_rad, mach, reynolds) -> (cl, cd): three arrays of one length.
PyObject* section_cl_cd_arr(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // The receiver is acquired before the arguments are parsed, so a bad self fails first.
  Shared<SectionPolar> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[3];
  PyArrayObject *alpha_arr, *mach_arr, *re_arr;
  if (!parse_fastcall(kArrSig, args, nargs, kw, a) || !to_array1("alpha_rad", a[0], alpha_arr) ||
      !to_array1("mach", a[1], mach_arr) || !to_array1("reynolds", a[2], re_arr)) {
    return nullptr;
  }
  const double *alpha, *mach, *re;
  std::size_t n, n_m, n_re;
  // Each contiguous_view yields a data pointer and a length; the loop below reads only through
  // these pointers.
  if (!contiguous_view(alpha_arr, alpha, n) || !contiguous_view(mach_arr, mach, n_m) ||
      !contiguous_view(re_arr, re, n_re)) {
    return nullptr;
  }
  // Lengths must agree exactly, with no broadcasting. An alpha of 5 values with a mach of 1 value
  // fails, reporting 5, 1 and 5.
  if (n_m != n || n_re != n) {
    PyErr_Format(PyExc_ValueError, "arguments 'mach' and 'reynolds' must have the length of 'alpha_rad' (%zu), got %zu and %zu",
                 n, n_m, n_re);
    return nullptr;
  }
  double *cl_data, *cd_data;
  // Both outputs are Owned, so if the cd allocation fails the cl array is released on return.
  Owned cl(new_array_for(n, cl_data));
  if (!cl) return nullptr;
  Owned cd(new_array_for(n, cd_data));
  if (!cd) return nullptr;
  // One cl_cd call per element. With n = 0 the loop is skipped and two empty arrays are returned.
  for (std::size_t k = 0; k < n; ++k) {
    const ClCd c = s->cl_cd(alpha[k], mach[k], re[k]);
    cl_data[k] = c.cl;
    cd_data[k] = c.cd;
  }
  // PyTuple_Pack takes its own references; the Owned holders drop theirs on return, leaving the
  // tuple as each array's only owner.
  return PyTuple_Pack(2, cl.get(), cd.get());
}

// The inverse of to_grid: an empty grid is reported as None, not as an empty array.
PyObject* grid_or_none(const std::vector<double>& g) {
  if (g.empty()) Py_RETURN_NONE;
  return new_array(g.data(), g.size());
}
PyObject* section_mach(const SectionPolar& p) { return grid_or_none(p.mach()); }
PyObject* section_reynolds(const SectionPolar& p) { return grid_or_none(p.reynolds()); }
PyObject* section_count(const SectionPolar& p) { return PyLong_FromSize_t(p.tables().size()); }
PyObject* section_flow(const SectionPolar& p) { return PyBool_FromLong(p.flow_dependent() ? 1 : 0); }

PyGetSetDef kSectionGetSet[] = {
    computed<section_mach>("mach", "Mach numbers of the tables, or None."),
    computed<section_reynolds>("reynolds", "Reynolds numbers of the tables, or None."),
    computed<section_count>("n_tables", "Number of tables (0 for a linear lift curve)."),
    computed<section_flow>("flow_dependent", "Whether the coefficients depend on the Mach or Reynolds number."),
    kEndGetSet};

PyObject* section_repr(PyObject* self) {
  Shared<SectionPolar> s;
  if (!s.acquire(self)) return nullptr;
  // A linear polar has no grids to report, so its compressibility is shown instead.
  if (s->is_linear())
    return PyUnicode_FromFormat("_SectionPolar(linear, compressibility='%s')",
                                s->compressibility() == Compressibility::none ? "none" : "prandtl-glauert");
  // A tabulated polar shows its grid shape from n_mach and n_re, e.g. "_SectionPolar(3 x 2
  // tables)".
  return PyUnicode_FromFormat("_SectionPolar(%zu x %zu tables)", s->n_mach(), s->n_re());
}

// with_air(inputs, speed_of_sound_m_s, dynamic_viscosity_Pa_s) ------------------------

constexpr Param kAirParams[] = {{"inputs"}, {"speed_of_sound_m_s"}, {"dynamic_viscosity_Pa_s"}};
constexpr Signature kAirSig("with_air", kAirParams);

PyObject* with_air(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[3];
  Shared<RotorInputs> in;
  double c = 0.0, mu = 0.0;
  if (!parse_fastcall(kAirSig, args, nargs, kw, a) || !to_instance("inputs", a[0], in) ||
      !to_f64("speed_of_sound_m_s", a[1], c) || !to_f64("dynamic_viscosity_Pa_s", a[2], mu)) {
    return nullptr;
  }
  // Written as negated comparisons so that NaN fails the first test. The second rejects +inf and
  // also finite values of 1e300 or more.
  if (!(c > 0.0) || !(c < 1e300)) {
    PyErr_SetString(PyExc_ValueError, "argument 'speed_of_sound_m_s': must be finite and > 0");
    return nullptr;
  }
  if (!(mu > 0.0) || !(mu < 1e300)) {
    PyErr_SetString(PyExc_ValueError, "argument 'dynamic_viscosity_Pa_s': must be finite and > 0");
    return nullptr;
  }
  return guarded([&] {
    // Only the copy's two air fields change; the RotorInputs passed in is left as it was.
    RotorInputs copy = *in;
    copy.speed_of_sound_m_s = c;
    copy.dynamic_viscosity_Pa_s = mu;
    return new_object<RotorInputs>(std::move(copy));
  });
}

constexpr Param kInputsParams[] = {{"inputs"}};
constexpr Signature kAirOfSig("air_of", kInputsParams);

PyObject* air_of(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  Shared<RotorInputs> in;
  if (!parse_fastcall(kAirOfSig, args, nargs, kw, a) || !to_instance("inputs", a[0], in)) return nullptr;
  return from_pair(in->speed_of_sound_m_s, in->dynamic_viscosity_Pa_s);
}

constexpr Param kTipParams[] = {{"inputs"}, {"radius_m"}};
constexpr Signature kTipSig("tip_mach", kTipParams);

PyObject* tip_mach(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[2];
  Shared<RotorInputs> in;
  double R = 0.0;
  if (!parse_fastcall(kTipSig, args, nargs, kw, a) || !to_instance("inputs", a[0], in) || !to_f64("radius_m", a[1], R))
    return nullptr;
  // isfinite also rejects NaN, which would pass no ordered test otherwise. The error shows the
  // argument as given, via %R.
  if (!(std::isfinite(R) && R > 0.0)) {
    PyErr_Format(PyExc_ValueError, "argument 'radius_m': must be finite and > 0, got %R", a[1]);
    return nullptr;
  }
  return from_f64(advancing_tip_mach(*in, R));
}

constexpr Param kIsaParams[] = {{"altitude_m"}};
constexpr Signature kIsaSig("standard_atmosphere", kIsaParams);

PyObject* isa(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  double h = 0.0;
  if (!parse_fastcall(kIsaSig, args, nargs, kw, a) || !to_f64("altitude_m", a[0], h)) return nullptr;
  // The altitude is handed to standard_atmosphere unchecked, so its range is enforced there, and
  // its failure becomes the raised exception.
  Result<AtmosphereState> r = standard_atmosphere(h);
  if (!r.ok()) return raise(r.failure());
  const AtmosphereState& s = r.value();
  // The five fields are packed as floats in the order the docstring lists them.
  return Py_BuildValue("(ddddd)", s.temperature_K, s.pressure_Pa, s.rho_kg_m3, s.speed_of_sound_m_s,
                       s.dynamic_viscosity_Pa_s);
}

PyMethodDef kIsaDef = {
    "standard_atmosphere", as_cfunction(&isa), METH_FASTCALL | METH_KEYWORDS,
    "standard_atmosphere(altitude_m)\n--\n\n"
    "(temperature [K], pressure [Pa], density [kg/m^3], speed of sound [m/s], dynamic\n"
    "viscosity [Pa s]) of the ISA at a geopotential altitude within [-610, 20000] m."};

PyMethodDef kWithAirDef = {
    "with_air", as_cfunction(&with_air), METH_FASTCALL | METH_KEYWORDS,
    "with_air(inputs, speed_of_sound_m_s, dynamic_viscosity_Pa_s)\n--\n\n"
    "A copy of the RotorInputs whose air has the given speed of sound [m/s] and\n"
    "dynamic viscosity [Pa s] (both finite and > 0): the elements' Mach and Reynolds\n"
    "numbers. RotorInputs made otherwise carry sea-level standard air (340.294 m/s,\n"
    "1.7894e-5 Pa s)."};
PyMethodDef kAirOfDef = {"air_of", as_cfunction(&air_of), METH_FASTCALL | METH_KEYWORDS,
                         "air_of(inputs)\n--\n\n"
                         "(speed of sound [m/s], dynamic viscosity [Pa s]) of the RotorInputs."};
PyMethodDef kTipDef = {
    "tip_mach", as_cfunction(&tip_mach), METH_FASTCALL | METH_KEYWORDS,
    "tip_mach(inputs, radius_m)\n--\n\n"
    "Mach number of the advancing blade tip, (|omega| R + |in-plane wind|) / a, with\n"
    "the speed of sound of the inputs' air."};

}  // namespace

PyObject* make_SectionPolar() {
  // Static, because the method table must outlive this call for as long as the registered type
  // uses it.
  static PyMethodDef methods[] = {
      method_row(&section_cl_cd_arr, kArrSig,
                 "Lift and drag coefficients at angles of attack [rad], Mach and Reynolds numbers\n"
                 "(three arrays of one length)."),
      static_method_row(&section_linear, kLinearSig,
                        "A linear lift curve with a compressibility correction: 'none' or\n"
                        "'prandtl-glauert' (c_l / sqrt(1 - M^2), M capped at 0.9)."),
      kEndMethods};
  // The type is registered as not subclassable, with section_new as its constructor and the
  // getters and methods above.
  return register_class<SectionPolar>({
      .name = "aelith._native._SectionPolar",
      .doc = "_SectionPolar(tables, mach, reynolds)\n--\n\n"
             "A section polar over the flow: TabulatedPolar tables at a grid of Mach numbers\n"
             "and/or Reynolds numbers (Mach outermost; None for a number the tables do not\n"
             "vary with), interpolated linearly between grid values after the angle lookup in\n"
             "each table, the end tables held beyond the grid.",
      .subclassable = false,
      .tp_new = section_new,
      .tp_repr = section_repr,
      .getset = kSectionGetSet,
      .methods = methods,
  });
}

// Each factory wraps a PyMethodDef that lives for the whole program in a module-level function
// object.
PyObject* make_with_air() { return native_function(&kWithAirDef); }
PyObject* make_air_of() { return native_function(&kAirOfDef); }
PyObject* make_tip_mach() { return native_function(&kTipDef); }
PyObject* make_standard_atmosphere() { return native_function(&kIsaDef); }

}  // namespace aelith::py
