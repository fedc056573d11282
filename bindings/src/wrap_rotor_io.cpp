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
  return new_object<RotorInputs>(type, std::move(in));
}

PyGetSetDef kInputsGetSet[] = {
    {"collective_rad", get_f64<RotorInputs, &RotorInputs::collective_rad>,
     set_f64<RotorInputs, &RotorInputs::collective_rad>, nullptr, nullptr},
    {"tilt_lon", get_f64<RotorInputs, &RotorInputs::tilt_lon>, set_f64<RotorInputs, &RotorInputs::tilt_lon>,
     nullptr, nullptr},
    {"tilt_lat", get_f64<RotorInputs, &RotorInputs::tilt_lat>, set_f64<RotorInputs, &RotorInputs::tilt_lat>,
     nullptr, nullptr},
    {"R_hub", get_mat3<RotorInputs, &RotorInputs::R_hub>, nullptr, nullptr, nullptr},
    {"v_hub_world", get_vec3<RotorInputs, &RotorInputs::v_hub_world>, nullptr, nullptr, nullptr},
    {"wind_world", get_vec3<RotorInputs, &RotorInputs::wind_world>, nullptr, nullptr, nullptr},
    {"omega_rad_s", get_f64<RotorInputs, &RotorInputs::omega_rad_s>,
     set_f64<RotorInputs, &RotorInputs::omega_rad_s>, nullptr, nullptr},
    {"rho_kg_m3", get_f64<RotorInputs, &RotorInputs::rho_kg_m3>, set_f64<RotorInputs, &RotorInputs::rho_kg_m3>,
     nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// AeroResult ----------------------------------------------------------------

PyObject* result_repr(PyObject* self) {
  Shared<AeroResult> r;
  if (!r.acquire(self)) return nullptr;
  return guarded([&] {
    const std::string s =
        "AeroResult(F_world=" + format_debug(r->F_world) + ", Q_spin=" + format_plain(r->Q_spin) + ")";
    return from_text(s);
  });
}

PyGetSetDef kResultGetSet[] = {
    {"F_world", get_vec3<AeroResult, &AeroResult::F_world>, nullptr, nullptr, nullptr},
    {"m_hub_world", get_vec3<AeroResult, &AeroResult::m_hub_world>, nullptr, nullptr, nullptr},
    {"Q_spin", get_f64<AeroResult, &AeroResult::Q_spin>, nullptr, nullptr, nullptr},
    {"M_spin", get_vec3<AeroResult, &AeroResult::M_spin>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

PyObject* make_RotorInputs() {
  return register_class<RotorInputs>({
      .name = "aelith._aelith.RotorInputs",
      .doc = "RotorInputs(collective_rad, tilt_lon, tilt_lat, R_hub, v_hub_world, wind_world, "
             "omega_rad_s, rho_kg_m3)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = inputs_new,
      .tp_dealloc = nullptr,
      .getset = kInputsGetSet,
  });
}

PyObject* make_AeroResult() {
  return register_class<AeroResult>({
      .name = "aelith._aelith.AeroResult",
      .doc = nullptr,
      .basicsize = 0,
      .subclassable = false,
      .tp_new = nullptr,
      .tp_dealloc = nullptr,
      .tp_repr = result_repr,
      .getset = kResultGetSet,
  });
}

}  // namespace aelith::py
