// The rotor description: BladeGeometry, the polars, the control, flap and
// servo-flap records, RotorDefinition and the swashplate law.
#include "aelith/blade.hpp"
#include "aelith/float_text.hpp"
#include "aelith/polar.hpp"
#include "aelith/rotor.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

// BladeGeometry ---------------------------------------------------------------

constexpr Param kBladeParams[] = {
    {"n_blades"},     {"radius_m"},         {"root_cutout_m"},      {"chord_m"},
    {"twist_deg"},    {"n_elements"},       {"r_stations_m"},       {"chord_stations_m"},
    {"twist_stations_deg"}, {"tip_loss", false}};
constexpr Signature kBladeSig("BladeGeometry.__new__", kBladeParams);

PyObject* blade_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[10];
  if (!parse_tuple(kBladeSig, args, kwargs, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    BladeGeometry b;
    if (!to_u64("n_blades", a[0], b.n_blades) || !to_f64("radius_m", a[1], b.radius_m) ||
        !to_f64("root_cutout_m", a[2], b.root_cutout_m) || !to_f64("chord_m", a[3], b.chord_m) ||
        !to_f64("twist_deg", a[4], b.twist_deg) || !to_u64("n_elements", a[5], b.n_elements) ||
        !to_f64_list("r_stations_m", a[6], b.r_stations_m) ||
        !to_f64_list("chord_stations_m", a[7], b.chord_stations_m) ||
        !to_f64_list("twist_stations_deg", a[8], b.twist_stations_deg) ||
        (a[9] && !to_flag("tip_loss", a[9], b.tip_loss))) {
      return nullptr;
    }
    return new_object<BladeGeometry>(type, std::move(b));
  });
}

PyObject* list_of(const std::vector<double>& v) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < v.size(); ++i) {
    PyObject* x = PyFloat_FromDouble(v[i]);
    if (x == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), x);
  }
  return list;
}

PyObject* blade_reduce(PyObject* self, PyObject*) {
  Shared<BladeGeometry> s;
  if (!s.acquire(self)) return nullptr;
  const BladeGeometry& b = *s;
  return guarded([&] {
    // Always the base class: a subclass instance unpickles as a plain BladeGeometry.
    return Py_BuildValue("(O(KddddKNNNO))", reinterpret_cast<PyObject*>(type_of<BladeGeometry>),
                         static_cast<unsigned long long>(b.n_blades), b.radius_m, b.root_cutout_m,
                         b.chord_m, b.twist_deg, static_cast<unsigned long long>(b.n_elements),
                         list_of(b.r_stations_m), list_of(b.chord_stations_m),
                         list_of(b.twist_stations_deg), b.tip_loss ? Py_True : Py_False);
  });
}

constexpr Param kRParam[] = {{"r"}};
constexpr Signature kChordAtSig("BladeGeometry.chord_at", kRParam);
constexpr Signature kTwistAtSig("BladeGeometry.twist_at", kRParam);

template <const Signature& Sig, double (*F)(const BladeGeometry&, double)>
PyObject* blade_at(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<BladeGeometry> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  double r;
  if (!parse_fastcall(Sig, args, nargs, kw, a) || !to_f64("r", a[0], r)) return nullptr;
  return PyFloat_FromDouble(F(*s, r));
}

template <double (*F)(const BladeGeometry&)>
PyObject* blade_derived(const BladeGeometry& b) {
  return PyFloat_FromDouble(F(b));
}

PyObject* blade_has_stations(const BladeGeometry& b) { return from_flag(has_radial_stations(b)); }

PyMethodDef kBladeMethods[] = {
    {"chord_at", as_cfunction(&blade_at<kChordAtSig, chord_at>), METH_FASTCALL | METH_KEYWORDS,
     "chord_at($self, r)\n--\n\n"},
    {"twist_at", as_cfunction(&blade_at<kTwistAtSig, twist_at>), METH_FASTCALL | METH_KEYWORDS,
     "twist_at($self, r)\n--\n\n"},
    {"__reduce__", blade_reduce, METH_NOARGS, "__reduce__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kBladeGetSet[] = {
    {"n_blades", get_u64<BladeGeometry, &BladeGeometry::n_blades>, nullptr, nullptr, nullptr},
    {"radius_m", get_f64<BladeGeometry, &BladeGeometry::radius_m>, nullptr, nullptr, nullptr},
    {"root_cutout_m", get_f64<BladeGeometry, &BladeGeometry::root_cutout_m>, nullptr, nullptr, nullptr},
    {"chord_m", get_f64<BladeGeometry, &BladeGeometry::chord_m>, nullptr, nullptr, nullptr},
    {"twist_deg", get_f64<BladeGeometry, &BladeGeometry::twist_deg>, nullptr, nullptr, nullptr},
    {"n_elements", get_u64<BladeGeometry, &BladeGeometry::n_elements>, nullptr, nullptr, nullptr},
    {"tip_loss", get_flag<BladeGeometry, &BladeGeometry::tip_loss>, nullptr, nullptr, nullptr},
    {"span_m", get_with<BladeGeometry, blade_derived<span_m>>, nullptr, nullptr, nullptr},
    {"r_cp_m", get_with<BladeGeometry, blade_derived<r_cp_m>>, nullptr, nullptr, nullptr},
    {"disk_area_m2", get_with<BladeGeometry, blade_derived<disk_area_m2>>, nullptr, nullptr, nullptr},
    {"solidity", get_with<BladeGeometry, blade_derived<solidity>>, nullptr, nullptr, nullptr},
    {"has_radial_stations", get_with<BladeGeometry, blade_has_stations>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Polars ----------------------------------------------------------------------

constexpr Param kAlphaParam[] = {{"alpha_rad"}};

// cl_cd(alpha_rad) -> (cl, cd)
template <class P, const Signature& Sig>
PyObject* polar_cl_cd(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<P> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  double alpha;
  if (!parse_fastcall(Sig, args, nargs, kw, a) || !to_f64("alpha_rad", a[0], alpha)) return nullptr;
  const ClCd c = s->cl_cd(alpha);
  return from_pair(c.cl, c.cd);
}

// cl_cd_arr(alpha_rad) -> (cl array, cd array)
template <class P, const Signature& Sig>
PyObject* polar_cl_cd_arr(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<P> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  PyArrayObject* arr;
  if (!parse_fastcall(Sig, args, nargs, kw, a) || !to_array1("alpha_rad", a[0], arr)) return nullptr;
  const double* alpha;
  std::size_t n;
  if (!contiguous_view(arr, alpha, n)) return nullptr;
  double *cl_data, *cd_data;
  Owned cl(new_array_for(n, cl_data));
  if (!cl) return nullptr;
  Owned cd(new_array_for(n, cd_data));
  if (!cd) return nullptr;
  s->cl_cd_arr(alpha, n, cl_data, cd_data);
  return PyTuple_Pack(2, cl.get(), cd.get());
}

constexpr Param kLinearParams[] = {{"CL0"}, {"CL_alpha_per_rad"}, {"CD0"}, {"alpha_stall_rad"}};
constexpr Signature kLinearSig("LinearPolar.__new__", kLinearParams);
constexpr Signature kLinearClCdSig("LinearPolar.cl_cd", kAlphaParam);
constexpr Signature kLinearClCdArrSig("LinearPolar.cl_cd_arr", kAlphaParam);

PyObject* linear_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[4];
  LinearPolar p;
  if (!parse_tuple(kLinearSig, args, kwargs, a) || !to_f64("CL0", a[0], p.CL0) ||
      !to_f64("CL_alpha_per_rad", a[1], p.CL_alpha_per_rad) || !to_f64("CD0", a[2], p.CD0) ||
      !to_f64("alpha_stall_rad", a[3], p.alpha_stall_rad)) {
    return nullptr;
  }
  return new_object<LinearPolar>(type, std::move(p));
}

PyObject* linear_repr(PyObject* self) {
  Shared<LinearPolar> s;
  if (!s.acquire(self)) return nullptr;
  return guarded([&] {
    return from_text("LinearPolar(CL0=" + format_plain(s->CL0) +
                     ", CL_alpha_per_rad=" + format_plain(s->CL_alpha_per_rad) +
                     ", CD0=" + format_plain(s->CD0) +
                     ", alpha_stall_rad=" + format_plain(s->alpha_stall_rad) + ")");
  });
}

constexpr Param kAirfoilParam[] = {{"airfoil"}};
constexpr Signature kFromPropsSig("LinearPolar.from_properties", kAirfoilParam);

// Reads attribute `name` of `o` as a float (errors pass unchanged).
bool attribute_f64(PyObject* o, const char* name, double& out) {
  Owned v(PyObject_GetAttrString(o, name));
  if (!v) return false;
  out = PyFloat_AsDouble(v.get());
  return !(out == -1.0 && PyErr_Occurred());
}

PyObject* linear_from_properties(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  if (!parse_fastcall(kFromPropsSig, args, nargs, kw, a)) return nullptr;
  LinearPolarParameters p;
  if (is_instance<LinearPolarParameters>(a[0])) {
    Shared<LinearPolarParameters> s;
    if (!s.acquire(a[0])) return nullptr;
    p = *s;
  } else if (!attribute_f64(a[0], "CL0", p.CL0) ||
             !attribute_f64(a[0], "CL_alpha_per_rad", p.CL_alpha_per_rad) ||
             !attribute_f64(a[0], "CD0", p.CD0) ||
             !attribute_f64(a[0], "alpha_stall_deg", p.alpha_stall_deg)) {
    return nullptr;
  }
  return new_object<LinearPolar>(LinearPolar::from_parameters(p));
}

PyMethodDef kLinearMethods[] = {
    {"cl_cd", as_cfunction(&polar_cl_cd<LinearPolar, kLinearClCdSig>), METH_FASTCALL | METH_KEYWORDS,
     "cl_cd($self, alpha_rad)\n--\n\n"},
    {"cl_cd_arr", as_cfunction(&polar_cl_cd_arr<LinearPolar, kLinearClCdArrSig>),
     METH_FASTCALL | METH_KEYWORDS, "cl_cd_arr($self, alpha_rad)\n--\n\n"},
    {"from_properties", as_cfunction(&linear_from_properties), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_properties(airfoil)\n--\n\n"
     "Build a LinearPolar from a LinearPolarParameters-like object (either the\n"
     "lean _aelith.LinearPolarParameters or the Python LinearPolarParameters wrapper\n"
     "of aelith.airfoil, which keeps the lean object in its `_lean` attribute)."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kLinearGetSet[] = {
    {"CL0", get_f64<LinearPolar, &LinearPolar::CL0>, nullptr, nullptr, nullptr},
    {"CL_alpha_per_rad", get_f64<LinearPolar, &LinearPolar::CL_alpha_per_rad>, nullptr, nullptr, nullptr},
    {"CD0", get_f64<LinearPolar, &LinearPolar::CD0>, nullptr, nullptr, nullptr},
    {"alpha_stall_rad", get_f64<LinearPolar, &LinearPolar::alpha_stall_rad>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

constexpr Param kTableParams[] = {{"alpha_rad"}, {"cl"}, {"cd"}};
constexpr Signature kTableSig("TabulatedPolar.__new__", kTableParams);
constexpr Signature kTableClCdSig("TabulatedPolar.cl_cd", kAlphaParam);
constexpr Signature kTableClCdArrSig("TabulatedPolar.cl_cd_arr", kAlphaParam);

PyObject* table_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[3];
  PyArrayObject *alpha, *cl, *cd;
  if (!parse_tuple(kTableSig, args, kwargs, a) || !to_array1("alpha_rad", a[0], alpha) ||
      !to_array1("cl", a[1], cl) || !to_array1("cd", a[2], cd)) {
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    std::vector<double> va, vl, vd;
    if (!extract_f64_vector(alpha, va) || !extract_f64_vector(cl, vl) || !extract_f64_vector(cd, vd)) {
      return nullptr;
    }
    Result<TabulatedPolar> r = TabulatedPolar::create(std::move(va), std::move(vl), std::move(vd));
    if (!r.ok()) return raise(r.failure());
    return new_object<TabulatedPolar>(type, std::move(r).value());
  });
}

PyObject* table_repr(PyObject* self) {
  Shared<TabulatedPolar> s;
  if (!s.acquire(self)) return nullptr;
  return PyUnicode_FromFormat("TabulatedPolar(n=%zu)", s->size());
}

PyMethodDef kTableMethods[] = {
    {"cl_cd", as_cfunction(&polar_cl_cd<TabulatedPolar, kTableClCdSig>), METH_FASTCALL | METH_KEYWORDS,
     "cl_cd($self, alpha_rad)\n--\n\n"},
    {"cl_cd_arr", as_cfunction(&polar_cl_cd_arr<TabulatedPolar, kTableClCdArrSig>),
     METH_FASTCALL | METH_KEYWORDS, "cl_cd_arr($self, alpha_rad)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

constexpr Param kParamsParams[] = {{"CL0"}, {"CL_alpha_per_rad"}, {"CD0"}, {"alpha_stall_deg"}};
constexpr Signature kParamsSig("LinearPolarParameters.__new__", kParamsParams);

PyObject* params_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[4];
  LinearPolarParameters p;
  if (!parse_tuple(kParamsSig, args, kwargs, a) || !to_f64("CL0", a[0], p.CL0) ||
      !to_f64("CL_alpha_per_rad", a[1], p.CL_alpha_per_rad) || !to_f64("CD0", a[2], p.CD0) ||
      !to_f64("alpha_stall_deg", a[3], p.alpha_stall_deg)) {
    return nullptr;
  }
  return new_object<LinearPolarParameters>(type, std::move(p));
}

PyGetSetDef kParamsGetSet[] = {
    {"CL0", get_f64<LinearPolarParameters, &LinearPolarParameters::CL0>, nullptr, nullptr, nullptr},
    {"CL_alpha_per_rad", get_f64<LinearPolarParameters, &LinearPolarParameters::CL_alpha_per_rad>, nullptr,
     nullptr, nullptr},
    {"CD0", get_f64<LinearPolarParameters, &LinearPolarParameters::CD0>, nullptr, nullptr, nullptr},
    {"alpha_stall_deg", get_f64<LinearPolarParameters, &LinearPolarParameters::alpha_stall_deg>, nullptr,
     nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Control, flap and servo-flap records -------------------------------------------

constexpr Param kControlParams[] = {{"swashplate_pitch_gain_rad"}, {"swashplate_phase_deg"}};
constexpr Signature kControlSig("ControlProperties.__new__", kControlParams);

PyObject* control_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[2];
  ControlProperties c;
  if (!parse_tuple(kControlSig, args, kwargs, a) ||
      !to_f64("swashplate_pitch_gain_rad", a[0], c.swashplate_pitch_gain_rad) ||
      !to_opt_f64("swashplate_phase_deg", a[1], c.swashplate_phase_deg)) {
    return nullptr;
  }
  return new_object<ControlProperties>(type, std::move(c));
}

PyObject* control_phase(const ControlProperties& c) { return from_opt_f64(c.swashplate_phase_deg); }

PyGetSetDef kControlGetSet[] = {
    {"swashplate_pitch_gain_rad", get_f64<ControlProperties, &ControlProperties::swashplate_pitch_gain_rad>,
     nullptr, nullptr, nullptr},
    {"swashplate_phase_deg", get_with<ControlProperties, control_phase>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

constexpr Param kFlapParams[] = {{"I_blade_flap_kgm2"}, {"omega_nr_rad_s"}};
constexpr Signature kFlapSig("FlapProperties.__new__", kFlapParams);

PyObject* flap_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[2];
  FlapProperties f;
  if (!parse_tuple(kFlapSig, args, kwargs, a) || !to_f64("I_blade_flap_kgm2", a[0], f.I_blade_flap_kgm2) ||
      !to_f64("omega_nr_rad_s", a[1], f.omega_nr_rad_s)) {
    return nullptr;
  }
  return new_object<FlapProperties>(type, std::move(f));
}

PyGetSetDef kFlapGetSet[] = {
    {"I_blade_flap_kgm2", get_f64<FlapProperties, &FlapProperties::I_blade_flap_kgm2>, nullptr, nullptr,
     nullptr},
    {"omega_nr_rad_s", get_f64<FlapProperties, &FlapProperties::omega_nr_rad_s>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

constexpr Param kServoGeomParams[] = {{"C_M_delta_per_rad"}, {"r_inner_m"}, {"r_outer_m"}};
constexpr Signature kServoGeomSig("ServoFlapGeometry.__new__", kServoGeomParams);

PyObject* servo_geom_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[3];
  ServoFlapGeometry g;
  if (!parse_tuple(kServoGeomSig, args, kwargs, a) || !to_f64("C_M_delta_per_rad", a[0], g.C_M_delta_per_rad) ||
      !to_f64("r_inner_m", a[1], g.r_inner_m) || !to_f64("r_outer_m", a[2], g.r_outer_m)) {
    return nullptr;
  }
  return new_object<ServoFlapGeometry>(type, std::move(g));
}

PyGetSetDef kServoGeomGetSet[] = {
    {"C_M_delta_per_rad", get_f64<ServoFlapGeometry, &ServoFlapGeometry::C_M_delta_per_rad>, nullptr, nullptr,
     nullptr},
    {"r_inner_m", get_f64<ServoFlapGeometry, &ServoFlapGeometry::r_inner_m>, nullptr, nullptr, nullptr},
    {"r_outer_m", get_f64<ServoFlapGeometry, &ServoFlapGeometry::r_outer_m>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

constexpr Param kServoParams[] = {{"I_theta_kgm2"}, {"damper_Nms_per_rad"}, {"flap"},
                                  {"ac_offset_m", false}, {"blade_Cm_AC", false}};
constexpr Signature kServoSig("ServoFlapActuation.__new__", kServoParams);

PyObject* servo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[5];
  ServoFlapActuation s;
  Shared<ServoFlapGeometry> geom;
  if (!parse_tuple(kServoSig, args, kwargs, a) || !to_f64("I_theta_kgm2", a[0], s.I_theta_kgm2) ||
      !to_f64("damper_Nms_per_rad", a[1], s.damper_Nms_per_rad) ||
      !to_instance("flap", a[2], "ServoFlapGeometry", geom) ||
      (a[3] && !to_f64("ac_offset_m", a[3], s.ac_offset_m)) ||
      (a[4] && !to_f64("blade_Cm_AC", a[4], s.blade_Cm_AC))) {
    return nullptr;
  }
  s.flap = *geom;
  return new_object<ServoFlapActuation>(type, std::move(s));
}

PyObject* servo_flap(const ServoFlapActuation& s) { return new_object(ServoFlapGeometry(s.flap)); }

PyGetSetDef kServoGetSet[] = {
    {"I_theta_kgm2", get_f64<ServoFlapActuation, &ServoFlapActuation::I_theta_kgm2>, nullptr, nullptr, nullptr},
    {"damper_Nms_per_rad", get_f64<ServoFlapActuation, &ServoFlapActuation::damper_Nms_per_rad>, nullptr,
     nullptr, nullptr},
    {"flap", get_with<ServoFlapActuation, servo_flap>, nullptr, nullptr, nullptr},
    {"ac_offset_m", get_f64<ServoFlapActuation, &ServoFlapActuation::ac_offset_m>, nullptr, nullptr, nullptr},
    {"blade_Cm_AC", get_f64<ServoFlapActuation, &ServoFlapActuation::blade_Cm_AC>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// RotorDefinition -----------------------------------------------------------------

constexpr Param kDefnParams[] = {{"blade"}, {"airfoil"}, {"control"}, {"name"}, {"description"},
                                 {"servoflap", false}, {"flap", false}};
constexpr Signature kDefnSig("RotorDefinition.__new__", kDefnParams);

PyObject* defn_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[7];
  if (!parse_tuple(kDefnSig, args, kwargs, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Shared<BladeGeometry> blade;
    Shared<LinearPolarParameters> airfoil;
    Shared<ControlProperties> control;
    Shared<ServoFlapActuation> servo;
    Shared<FlapProperties> flap;
    RotorDefinition d;
    if (!to_instance("blade", a[0], "BladeGeometry", blade) ||
        !to_instance("airfoil", a[1], "LinearPolarParameters", airfoil) ||
        !to_opt_instance("control", a[2], "ControlProperties", control) || !to_text("name", a[3], d.name) ||
        !to_text("description", a[4], d.description) ||
        !to_opt_instance("servoflap", a[5], "ServoFlapActuation", servo) ||
        !to_opt_instance("flap", a[6], "FlapProperties", flap)) {
      return nullptr;
    }
    d.blade = *blade;
    d.airfoil = *airfoil;
    if (control) d.control = *control;
    if (servo) d.servoflap = *servo;
    if (flap) d.flap = *flap;
    return new_object<RotorDefinition>(type, std::move(d));
  });
}

PyObject* defn_blade(const RotorDefinition& d) { return new_object(BladeGeometry(d.blade)); }
PyObject* defn_airfoil(const RotorDefinition& d) { return new_object(LinearPolarParameters(d.airfoil)); }
PyObject* defn_name(const RotorDefinition& d) { return from_text(d.name); }
PyObject* defn_description(const RotorDefinition& d) { return from_text(d.description); }

template <class T, std::optional<T> RotorDefinition::*M>
PyObject* defn_optional(const RotorDefinition& d) {
  if (!(d.*M)) Py_RETURN_NONE;
  return new_object(T(*(d.*M)));
}

PyGetSetDef kDefnGetSet[] = {
    {"blade", get_with<RotorDefinition, defn_blade>, nullptr, nullptr, nullptr},
    {"airfoil", get_with<RotorDefinition, defn_airfoil>, nullptr, nullptr, nullptr},
    {"control", get_with<RotorDefinition, defn_optional<ControlProperties, &RotorDefinition::control>>, nullptr,
     nullptr, nullptr},
    {"name", get_with<RotorDefinition, defn_name>, nullptr, nullptr, nullptr},
    {"description", get_with<RotorDefinition, defn_description>, nullptr, nullptr, nullptr},
    {"servoflap", get_with<RotorDefinition, defn_optional<ServoFlapActuation, &RotorDefinition::servoflap>>,
     nullptr, "ServoFlapActuation when in servo-flap mode, else None (direct mechanical).", nullptr},
    {"flap", get_with<RotorDefinition, defn_optional<FlapProperties, &RotorDefinition::flap>>, nullptr,
     "FlapProperties for quasi-static blade flapping, or None (rigid blade).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// cyclic_coeffs ---------------------------------------------------------------------

constexpr Param kCyclicParams[] = {{"tilt_lon"}, {"tilt_lat"}, {"control", false}};
constexpr Signature kCyclicSig("cyclic_coeffs", kCyclicParams);

PyObject* py_cyclic_coeffs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[3];
  double tilt_lon, tilt_lat;
  Shared<ControlProperties> control;
  if (!parse_fastcall(kCyclicSig, args, nargs, kw, a) || !to_f64("tilt_lon", a[0], tilt_lon) ||
      !to_f64("tilt_lat", a[1], tilt_lat) || !to_opt_instance("control", a[2], "ControlProperties", control)) {
    return nullptr;
  }
  const CyclicCoeffs c = cyclic_coeffs(tilt_lon, tilt_lat, control ? &*control : nullptr);
  return from_pair(c.theta_1c, c.theta_1s);
}

PyMethodDef kCyclicDef = {"cyclic_coeffs", as_cfunction(&py_cyclic_coeffs), METH_FASTCALL | METH_KEYWORDS,
                          "cyclic_coeffs(tilt_lon, tilt_lat, control=None)\n--\n\n"};

}  // namespace

PyObject* make_cyclic_coeffs() { return create_function(&kCyclicDef); }

PyObject* make_BladeGeometry() {
  return register_class<BladeGeometry>({
      .name = "aelith._aelith.BladeGeometry",
      .doc = "BladeGeometry(n_blades, radius_m, root_cutout_m, chord_m, twist_deg, n_elements, r_stations_m, "
             "chord_stations_m, twist_stations_deg, tip_loss=True)\n--\n\n",
      .basicsize = 0,
      .subclassable = true,
      .tp_new = blade_new,
      .tp_dealloc = nullptr,
      .getset = kBladeGetSet,
      .methods = kBladeMethods,
  });
}

PyObject* make_LinearPolar() {
  return register_class<LinearPolar>({
      .name = "aelith._aelith.LinearPolar",
      .doc = "LinearPolar(CL0, CL_alpha_per_rad, CD0, alpha_stall_rad)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = linear_new,
      .tp_dealloc = nullptr,
      .tp_repr = linear_repr,
      .getset = kLinearGetSet,
      .methods = kLinearMethods,
  });
}

PyObject* make_TabulatedPolar() {
  return register_class<TabulatedPolar>({
      .name = "aelith._aelith.TabulatedPolar",
      .doc = "TabulatedPolar(alpha_rad, cl, cd)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = table_new,
      .tp_dealloc = nullptr,
      .tp_repr = table_repr,
      .methods = kTableMethods,
  });
}

PyObject* make_LinearPolarParameters() {
  return register_class<LinearPolarParameters>({
      .name = "aelith._aelith.LinearPolarParameters",
      .doc = "LinearPolarParameters(CL0, CL_alpha_per_rad, CD0, alpha_stall_deg)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = params_new,
      .tp_dealloc = nullptr,
      .getset = kParamsGetSet,
  });
}

PyObject* make_ControlProperties() {
  return register_class<ControlProperties>({
      .name = "aelith._aelith.ControlProperties",
      .doc = "ControlProperties(swashplate_pitch_gain_rad, swashplate_phase_deg)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = control_new,
      .tp_dealloc = nullptr,
      .getset = kControlGetSet,
  });
}

PyObject* make_ServoFlapGeometry() {
  return register_class<ServoFlapGeometry>({
      .name = "aelith._aelith.ServoFlapGeometry",
      .doc = "ServoFlapGeometry(C_M_delta_per_rad, r_inner_m, r_outer_m)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = servo_geom_new,
      .tp_dealloc = nullptr,
      .getset = kServoGeomGetSet,
  });
}

PyObject* make_ServoFlapActuation() {
  return register_class<ServoFlapActuation>({
      .name = "aelith._aelith.ServoFlapActuation",
      .doc = "ServoFlapActuation(I_theta_kgm2, damper_Nms_per_rad, flap, ac_offset_m=0.0, blade_Cm_AC=0.0)"
             "\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = servo_new,
      .tp_dealloc = nullptr,
      .getset = kServoGetSet,
  });
}

PyObject* make_FlapProperties() {
  return register_class<FlapProperties>({
      .name = "aelith._aelith.FlapProperties",
      .doc = "FlapProperties(I_blade_flap_kgm2, omega_nr_rad_s)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = flap_new,
      .tp_dealloc = nullptr,
      .getset = kFlapGetSet,
  });
}

PyObject* make_RotorDefinition() {
  return register_class<RotorDefinition>({
      .name = "aelith._aelith.RotorDefinition",
      .doc = "RotorDefinition(blade, airfoil, control, name, description, servoflap=None, flap=None)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = defn_new,
      .tp_dealloc = nullptr,
      .getset = kDefnGetSet,
  });
}

}  // namespace aelith::py
