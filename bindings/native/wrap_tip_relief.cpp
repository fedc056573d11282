// The free wake with the tip relief: a copy of a free-wake rotor (of any
// polar) whose blades see their own newest trailed vorticity through sharp
// cores and whose trailing particles sit at the centres of their filaments
// (aelith/vpm/rotor.hpp, TipRelief). The copy is an instance of the rotor's
// own compiled class, so every entry that steps a free-wake rotor takes it.
#include <cmath>

#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/errors.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"

namespace aelith::py {
namespace {

template <class P>
bool try_with_relief(PyObject* rotor, const vpm::TipRelief& relief, PyObject*& out) {
  if (!is_instance<vpm::VpmRotor<P>>(rotor)) return false;
  Shared<vpm::VpmRotor<P>> m;
  if (!m.acquire(rotor)) return true;
  Result<vpm::VpmRotor<P>> copy = vpm::with_tip_relief(*m, relief);
  if (!copy.ok()) {
    raise(copy.failure());
    return true;
  }
  out = new_object<vpm::VpmRotor<P>>(std::move(copy).value());
  return true;
}

constexpr Param kParams[] = {{"rotor"}, {"near_core_over_width"}, {"centred_trailers"}};
constexpr Signature kSig("vpm_tip_relief", kParams);

PyObject* with_tip_relief(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[3];
  if (!parse_fastcall(kSig, args, nargs, kw, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    vpm::TipRelief relief;
    if (!to_f64("near_core_over_width", a[1], relief.near_core_over_width) ||
        !to_flag("centred_trailers", a[2], relief.centred_trailers)) {
      return nullptr;
    }
    if (!(relief.near_core_over_width >= 0.0) || !std::isfinite(relief.near_core_over_width)) {
      PyErr_Format(PyExc_ValueError,
                   "argument 'near_core_over_width': must be finite and >= 0 (local element widths), got %R", a[1]);
      return nullptr;
    }
    PyObject* out = nullptr;
    if (try_with_relief<LinearPolar>(a[0], relief, out) || try_with_relief<TabulatedPolar>(a[0], relief, out) ||
        try_with_relief<ElementPolars>(a[0], relief, out)) {
      return out;
    }
    wrong_type("rotor", a[0], "a free-wake rotor (_VpmRotorLinear, _VpmRotorTabulated or _VpmRotorSections)");
    return nullptr;
  });
}

PyMethodDef kDef = {
    "vpm_tip_relief", as_cfunction(&with_tip_relief), METH_FASTCALL | METH_KEYWORDS,
    "vpm_tip_relief(rotor, near_core_over_width, centred_trailers)\n--\n\n"
    "A copy of a free-wake rotor (its own compiled class) with the tip relief:\n"
    "near_core_over_width > 0 gives the near-wake trailing segments of the outer\n"
    "quarter of the span a core of that many local element widths (never more than\n"
    "their particles' core; blending into it towards mid-span) and scales the\n"
    "circulation sweep to converge with them; centred_trailers sheds each trailing\n"
    "particle at the centre of its filament instead of at the blade. (0.0, False)\n"
    "is the rotor as built."};

}  // namespace

PyObject* make_vpm_tip_relief() { return native_function(&kDef); }

}  // namespace aelith::py
