// RotorInputs (the operating point) and AeroResult (the loads).
#include "aelith/float_text.hpp"
#include "aelith/rotor_io.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

// RotorInputs ---------------------------------------------------------------

constexpr Param kInputsParams[] = {{"collective_rad"}, {"tilt_lon"},   {"tilt_lat"},
                                   {"R_hub"},          {"v_hub_world"}, {"wind_world"},
                                   {"omega_rad_s"},    {"rho_kg_m3"}};
constexpr Signature kInputsSig("RotorInputs.__new__", kInputsParams);

// Converts the eight arguments in slot order. R_hub must be a 2-D array, and the two vectors 1-D
// arrays. The extract_* pass runs only after all conversions succeed, and copies the arrays into
// the fixed-size members.
PyObject* inputs_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[8];
  if (!parse_tuple(kInputsSig, args, kwargs, a)) return nullptr;
  RotorInputs in;
  PyArrayObject *r_hub, *v_hub, *wind;
  if (!to_f64("collective_rad", a[0], in.collective_rad) || !to_f64("tilt_lon", a[1], in.tilt_lon) ||
      !to_f64("tilt_lat", a[2], in.tilt_lat) || !to_array2("R_hub", a[3], r_hub) ||
      !to_array1("v_hub_world", a[4], v_hub) || !to_array1("wind_world", a[5], wind) ||
      !to_f64("omega_rad_s", a[6], in.omega_rad_s) || !to_f64("rho_kg_m3", a[7], in.rho_kg_m3)) {
    return nullptr;
  }
  if (!extract_mat3("R_hub", r_hub, in.R_hub) || !extract_vec3("v_hub_world", v_hub, in.v_hub_world) ||
      !extract_vec3("wind_world", wind, in.wind_world)) {
    return nullptr;
  }
  // in is moved into the new object. type is passed through, as in the other constructors.
  return new_object<RotorInputs>(type, std::move(in));
}

// The five scalars are settable. R_hub, v_hub_world and wind_world are read-only, so changing them
// means building a new RotorInputs.
PyGetSetDef kInputsGetSet[] = {
    settable<&RotorInputs::collective_rad>("collective_rad"),
    settable<&RotorInputs::tilt_lon>("tilt_lon"),
    settable<&RotorInputs::tilt_lat>("tilt_lat"),
    readonly<&RotorInputs::R_hub>("R_hub"),
    readonly<&RotorInputs::v_hub_world>("v_hub_world"),
    readonly<&RotorInputs::wind_world>("wind_world"),
    settable<&RotorInputs::omega_rad_s>("omega_rad_s"),
    settable<&RotorInputs::rho_kg_m3>("rho_kg_m3"),
    kEndGetSet};

// AeroResult ----------------------------------------------------------------

PyObject* result_repr(PyObject* self) {
  // The repr shows only F_world and Q_spin. The moments m_hub_world and M_spin are reachable only
  // through properties.
  Shared<AeroResult> r;
  if (!r.acquire(self)) return nullptr;
  return guarded([&] {
    const std::string s =
        "AeroResult(F_world=" + format_debug(r->F_world) + ", Q_spin=" + format_plain(r->Q_spin) + ")";
    return from_text(s);
  });
}

PyGetSetDef kResultGetSet[] = {
    readonly<&AeroResult::F_world>("F_world"),
    readonly<&AeroResult::m_hub_world>("m_hub_world"),
    readonly<&AeroResult::Q_spin>("Q_spin"),
    readonly<&AeroResult::M_spin>("M_spin"),
    kEndGetSet};

}  // namespace

PyObject* make_RotorInputs() {
  return register_class<RotorInputs>({
      .name = "aelith._aelith.RotorInputs",
      .doc = text_signature(kInputsSig, false),
      .subclassable = false,
      .tp_new = inputs_new,
      .getset = kInputsGetSet,
  });
}

// tp_new is null, so AeroResult has no Python constructor, and a repr is registered.
PyObject* make_AeroResult() {
  return register_class<AeroResult>({
      .name = "aelith._aelith.AeroResult",
      .doc = nullptr,
      .subclassable = false,
      .tp_new = nullptr,
      .tp_repr = result_repr,
      .getset = kResultGetSet,
  });
}

}  // namespace aelith::py
