// The rotor description: BladeGeometry, the polars, the control, flap and
// servo-flap records, RotorDefinition and the swashplate law.
#include "aelith/blade.hpp"
#include "aelith/float_text.hpp"
#include "aelith/polar.hpp"
#include "aelith/rotor.hpp"
#include "frame/args.hpp"
#include "frame/record.hpp"
#include "frame/types.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

// BladeGeometry ---------------------------------------------------------------

constexpr Param kBladeParams[] = {
    {"n_blades"},     {"radius_m"},         {"root_cutout_m"},      {"chord_m"},
    {"twist_deg"},    {"n_elements"},       {"r_stations_m"},       {"chord_stations_m"},
    {"twist_stations_deg"}, {"tip_loss", "True"}};
// Ten parameters; only tip_loss has a default. The slot array in blade_new is sized to match, and
// the parser fills it in this order.
constexpr Signature kBladeSig("BladeGeometry.__new__", kBladeParams);

// Converts the ten slots into a BladeGeometry and wraps it in an object of `type`, which may be a
// Python subclass because the class is registered as subclassable. Returns null as soon as parsing
// or any conversion fails.
PyObject* blade_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[10];
  if (!parse_tuple(kBladeSig, args, kwargs, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    BladeGeometry b;
    // The conversions run in slot order and stop at the first failure, so a partly filled `b` is
    // simply dropped. An omitted tip_loss leaves a[9] null, and `b` then keeps the value its
    // default construction gave it.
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

// Builds a new Python list of floats with the same length and order as `v`. If a float cannot be
// made, the list is released and null is returned.
PyObject* list_of(const std::vector<double>& v) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < v.size(); ++i) {
    PyObject* x = PyFloat_FromDouble(v[i]);
    if (x == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    // PyList_SetItem takes over the reference to `x`, so `x` is not released here. Every slot of
    // the fresh list gets filled before the list is returned.
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), x);
  }
  return list;
}

// Pickling support: returns (class, args), where args is laid out exactly as kBladeParams.
// Unpickling therefore calls the constructor positionally, e.g. (2, 5.0, 0.5, 0.3, -8.0, 20,
// [...], [...], [...], True).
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

// One shared parameter list serves both chord_at and twist_at. Each method still gets its own
// Signature, so its errors carry its own name.
constexpr Param kRParam[] = {{"r"}};
constexpr Signature kChordAtSig("BladeGeometry.chord_at", kRParam);
constexpr Signature kTwistAtSig("BladeGeometry.twist_at", kRParam);

// Sig and F are template arguments, so each instantiation is a separate method: chord_at and
// twist_at are one body with a different function plugged in. The result of F at radius r is
// returned as a Python float.
template <const Signature& Sig, double (*F)(const BladeGeometry&, double)>
PyObject* blade_at(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<BladeGeometry> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  double r;
  if (!parse_fastcall(Sig, args, nargs, kw, a) || !to_f64("r", a[0], r)) return nullptr;
  return PyFloat_FromDouble(F(*s, r));
}

// Adapts a one-argument derived quantity of the blade into the getter shape that computed<> takes,
// so each of span_m, r_cp_m, disk_area_m2 and solidity is recomputed on every read.
template <double (*F)(const BladeGeometry&)>
PyObject* blade_derived(const BladeGeometry& b) {
  return PyFloat_FromDouble(F(b));
}

PyObject* blade_has_stations(const BladeGeometry& b) { return from_flag(has_radial_stations(b)); }

// Only the scalar fields are exposed as read-only properties. The three station lists have no
// property and reach Python only through __reduce__.
PyGetSetDef kBladeGetSet[] = {
    readonly<&BladeGeometry::n_blades>("n_blades"),
    readonly<&BladeGeometry::radius_m>("radius_m"),
    readonly<&BladeGeometry::root_cutout_m>("root_cutout_m"),
    readonly<&BladeGeometry::chord_m>("chord_m"),
    readonly<&BladeGeometry::twist_deg>("twist_deg"),
    readonly<&BladeGeometry::n_elements>("n_elements"),
    readonly<&BladeGeometry::tip_loss>("tip_loss"),
    computed<blade_derived<span_m>>("span_m"),
    computed<blade_derived<r_cp_m>>("r_cp_m"),
    computed<blade_derived<disk_area_m2>>("disk_area_m2"),
    computed<blade_derived<solidity>>("solidity"),
    computed<blade_has_stations>("has_radial_stations"),
    kEndGetSet};

// Polars ----------------------------------------------------------------------

constexpr Param kAlphaParam[] = {{"alpha_rad"}};

// cl_cd(alpha_rad) -> (cl, cd)
template <class P, const Signature& Sig>
PyObject* polar_cl_cd(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // Per-angle lookup. The Signature is a template argument so that errors name the right class
  // (LinearPolar.cl_cd or TabulatedPolar.cl_cd).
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
  // Vector form of cl_cd. It takes a contiguous view of the 1-D input, allocates two float64
  // arrays of the same length n, and lets the polar fill both in one call. For example, 3 angles
  // produce two arrays of 3 values each.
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
  // Owned holds each new array, so if making cd fails the cl array already made is released.
  if (!cl) return nullptr;
  Owned cd(new_array_for(n, cd_data));
  if (!cd) return nullptr;
  s->cl_cd_arr(alpha, n, cl_data, cd_data);
  // PyTuple_Pack takes its own references; the Owned holders drop theirs on return, which leaves
  // the tuple holding the only ones.
  return PyTuple_Pack(2, cl.get(), cd.get());
}

// This one table drives the constructor's parameter list (params_of), the constructor itself
// (record_new) and the properties (properties_of). The field order here is therefore the
// positional argument order.
constexpr FloatField<LinearPolar> kLinearFields[] = {{"CL0", &LinearPolar::CL0},
                                                     {"CL_alpha_per_rad", &LinearPolar::CL_alpha_per_rad},
                                                     {"CD0", &LinearPolar::CD0},
                                                     {"alpha_stall_rad", &LinearPolar::alpha_stall_rad}};
constexpr auto kLinearParams = params_of(kLinearFields);
constexpr Signature kLinearSig("LinearPolar.__new__", kLinearParams);
constexpr Signature kLinearClCdSig("LinearPolar.cl_cd", kAlphaParam);
constexpr Signature kLinearClCdArrSig("LinearPolar.cl_cd_arr", kAlphaParam);

// Spells out all four fields by name, each written with format_plain.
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
  // A missing attribute makes this return false with the attribute error left as it is.
  Owned v(PyObject_GetAttrString(o, name));
  if (!v) return false;
  out = PyFloat_AsDouble(v.get());
  // PyFloat_AsDouble signals failure by returning -1.0 with an error set. A genuine value of -1.0
  // with no error pending is accepted.
  return !(out == -1.0 && PyErr_Occurred());
}

// Accepts either a LinearPolarParameters instance (subclasses included), which is copied whole, or
// any other object whose CL0, CL_alpha_per_rad, CD0 and alpha_stall_deg attributes read as floats.
// The attributes are read in that order, and the first failure ends the call.
PyObject* linear_from_properties(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  if (!parse_fastcall(kFromPropsSig, args, nargs, kw, a)) return nullptr;
  LinearPolarParameters p;
  if (is_instance<LinearPolarParameters>(a[0])) {
    Shared<LinearPolarParameters> s;
    if (!s.acquire(a[0])) return nullptr;
    // The record is copied out while the shared handle is held, so `p` no longer depends on the
    // Python object.
    p = *s;
  } else if (!attribute_f64(a[0], "CL0", p.CL0) ||
             !attribute_f64(a[0], "CL_alpha_per_rad", p.CL_alpha_per_rad) ||
             !attribute_f64(a[0], "CD0", p.CD0) ||
             !attribute_f64(a[0], "alpha_stall_deg", p.alpha_stall_deg)) {
    return nullptr;
  }
  // The parameters carry the stall angle in degrees, while LinearPolar's field is alpha_stall_rad;
  // the polar is built from `p` by LinearPolar::from_parameters.
  return new_object<LinearPolar>(LinearPolar::from_parameters(p));
}

constexpr Param kTableParams[] = {{"alpha_rad"}, {"cl"}, {"cd"}};
constexpr Signature kTableSig("TabulatedPolar.__new__", kTableParams);
constexpr Signature kTableClCdSig("TabulatedPolar.cl_cd", kAlphaParam);
constexpr Signature kTableClCdArrSig("TabulatedPolar.cl_cd_arr", kAlphaParam);

// The three arrays are checked as 1-D before any copying. Their data is then copied into vectors
// that TabulatedPolar::create takes over; a failure reported by create is raised as a Python
// exception instead of producing an object.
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
  // Shows only the table's size, e.g. TabulatedPolar(n=12), not its contents.
  return PyUnicode_FromFormat("TabulatedPolar(n=%zu)", s->size());
}

// Same names as kLinearFields except the stall angle, which this record keeps in degrees.
constexpr FloatField<LinearPolarParameters> kParamsFields[] = {
    {"CL0", &LinearPolarParameters::CL0},
    {"CL_alpha_per_rad", &LinearPolarParameters::CL_alpha_per_rad},
    {"CD0", &LinearPolarParameters::CD0},
    {"alpha_stall_deg", &LinearPolarParameters::alpha_stall_deg}};
constexpr auto kParamsParams = params_of(kParamsFields);
constexpr Signature kParamsSig("LinearPolarParameters.__new__", kParamsParams);

// Control, flap and servo-flap records -------------------------------------------

constexpr Param kControlParams[] = {{"swashplate_pitch_gain_rad"}, {"swashplate_phase_deg"}};
constexpr Signature kControlSig("ControlProperties.__new__", kControlParams);

// The pitch gain is required. The phase goes through to_opt_f64, so it is stored as an optional
// value rather than a plain double.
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

// The optional phase is turned back into a Python value by from_opt_f64, the counterpart of the
// constructor's to_opt_f64.
PyObject* control_phase(const ControlProperties& c) { return from_opt_f64(c.swashplate_phase_deg); }

PyGetSetDef kControlGetSet[] = {
    readonly<&ControlProperties::swashplate_pitch_gain_rad>("swashplate_pitch_gain_rad"),
    computed<control_phase>("swashplate_phase_deg"),
    kEndGetSet};

constexpr FloatField<FlapProperties> kFlapFields[] = {
    {"I_blade_flap_kgm2", &FlapProperties::I_blade_flap_kgm2}, {"omega_nr_rad_s", &FlapProperties::omega_nr_rad_s}};
constexpr auto kFlapParams = params_of(kFlapFields);
constexpr Signature kFlapSig("FlapProperties.__new__", kFlapParams);

constexpr FloatField<ServoFlapGeometry> kServoGeomFields[] = {
    {"C_M_delta_per_rad", &ServoFlapGeometry::C_M_delta_per_rad},
    {"r_inner_m", &ServoFlapGeometry::r_inner_m},
    {"r_outer_m", &ServoFlapGeometry::r_outer_m}};
constexpr auto kServoGeomParams = params_of(kServoGeomFields);
constexpr Signature kServoGeomSig("ServoFlapGeometry.__new__", kServoGeomParams);

// The last two parameters default to 0.0. When they are omitted their slots stay null and `s`
// keeps its own default values.
constexpr Param kServoParams[] = {{"I_theta_kgm2"}, {"damper_Nms_per_rad"}, {"flap"},
                                  {"ac_offset_m", "0.0"}, {"blade_Cm_AC", "0.0"}};
constexpr Signature kServoSig("ServoFlapActuation.__new__", kServoParams);

PyObject* servo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[5];
  ServoFlapActuation s;
  Shared<ServoFlapGeometry> geom;
  if (!parse_tuple(kServoSig, args, kwargs, a) || !to_f64("I_theta_kgm2", a[0], s.I_theta_kgm2) ||
      !to_f64("damper_Nms_per_rad", a[1], s.damper_Nms_per_rad) ||
      !to_instance("flap", a[2], geom) ||
      (a[3] && !to_f64("ac_offset_m", a[3], s.ac_offset_m)) ||
      (a[4] && !to_f64("blade_Cm_AC", a[4], s.blade_Cm_AC))) {
    return nullptr;
  }
  // The geometry is copied by value into `s`; the ServoFlapGeometry object passed in is only read.
  s.flap = *geom;
  return new_object<ServoFlapActuation>(type, std::move(s));
}

// Each read returns a new ServoFlapGeometry object copied from the stored record, so two reads
// give equal but distinct objects.
PyObject* servo_flap(const ServoFlapActuation& s) { return new_object(ServoFlapGeometry(s.flap)); }

PyGetSetDef kServoGetSet[] = {
    readonly<&ServoFlapActuation::I_theta_kgm2>("I_theta_kgm2"),
    readonly<&ServoFlapActuation::damper_Nms_per_rad>("damper_Nms_per_rad"),
    computed<servo_flap>("flap"),
    readonly<&ServoFlapActuation::ac_offset_m>("ac_offset_m"),
    readonly<&ServoFlapActuation::blade_Cm_AC>("blade_Cm_AC"),
    kEndGetSet};

// RotorDefinition -----------------------------------------------------------------

constexpr Param kDefnParams[] = {{"blade"}, {"airfoil"}, {"control"}, {"name"}, {"description"},
                                 {"servoflap", "None"}, {"flap", "None"}};
constexpr Signature kDefnSig("RotorDefinition.__new__", kDefnParams);

// Blade and airfoil are required records. Control has no default, so it must be passed, but it
// goes through to_opt_instance like servoflap and flap. The two text fields are converted straight
// into `d`.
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
    if (!to_instance("blade", a[0], blade) ||
        !to_instance("airfoil", a[1], airfoil) ||
        !to_opt_instance("control", a[2], control) || !to_text("name", a[3], d.name) ||
        !to_text("description", a[4], d.description) ||
        !to_opt_instance("servoflap", a[5], servo) ||
        !to_opt_instance("flap", a[6], flap)) {
      return nullptr;
    }
    // Records are copied into `d` only after every conversion has succeeded. An optional part is
    // set only when its handle holds an object, so otherwise `d` keeps its default.
    d.blade = *blade;
    d.airfoil = *airfoil;
    if (control) d.control = *control;
    if (servo) d.servoflap = *servo;
    if (flap) d.flap = *flap;
    return new_object<RotorDefinition>(type, std::move(d));
  });
}

// Like every RotorDefinition getter, these return a new object or string built from a copy of the
// stored value.
PyObject* defn_blade(const RotorDefinition& d) { return new_object(BladeGeometry(d.blade)); }
PyObject* defn_airfoil(const RotorDefinition& d) { return new_object(LinearPolarParameters(d.airfoil)); }
PyObject* defn_name(const RotorDefinition& d) { return from_text(d.name); }
PyObject* defn_description(const RotorDefinition& d) { return from_text(d.description); }

// One getter template for the three optional parts, chosen by member pointer. It returns None when
// the part is unset, otherwise a new object holding a copy.
template <class T, std::optional<T> RotorDefinition::*M>
PyObject* defn_optional(const RotorDefinition& d) {
  if (!(d.*M)) Py_RETURN_NONE;
  return new_object(T(*(d.*M)));
}

PyGetSetDef kDefnGetSet[] = {
    computed<defn_blade>("blade"),
    computed<defn_airfoil>("airfoil"),
    computed<defn_optional<ControlProperties, &RotorDefinition::control>>("control"),
    computed<defn_name>("name"),
    computed<defn_description>("description"),
    computed<defn_optional<ServoFlapActuation, &RotorDefinition::servoflap>>(
        "servoflap", "ServoFlapActuation when in servo-flap mode, else None (direct mechanical)."),
    computed<defn_optional<FlapProperties, &RotorDefinition::flap>>(
        "flap", "FlapProperties for quasi-static blade flapping, or None (rigid blade)."),
    kEndGetSet};

// cyclic_coeffs ---------------------------------------------------------------------

constexpr Param kCyclicParams[] = {{"tilt_lon"}, {"tilt_lat"}, {"control", "None"}};
constexpr Signature kCyclicSig("cyclic_coeffs", kCyclicParams);

// The two tilts are required and control is optional. An absent control is passed to cyclic_coeffs
// as a null pointer, and the result comes back as the pair (theta_1c, theta_1s).
PyObject* py_cyclic_coeffs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[3];
  double tilt_lon, tilt_lat;
  Shared<ControlProperties> control;
  if (!parse_fastcall(kCyclicSig, args, nargs, kw, a) || !to_f64("tilt_lon", a[0], tilt_lon) ||
      !to_f64("tilt_lat", a[1], tilt_lat) || !to_opt_instance("control", a[2], control)) {
    return nullptr;
  }
  const CyclicCoeffs c = cyclic_coeffs(tilt_lon, tilt_lat, control ? &*control : nullptr);
  return from_pair(c.theta_1c, c.theta_1s);
}

}  // namespace

// Each make_ function returns a new reference to the function or class object; the module's
// registration table calls them in its own order.
PyObject* make_cyclic_coeffs() { return create_function(&py_cyclic_coeffs, kCyclicSig); }

PyObject* make_BladeGeometry() {
  // The method table is static because the registered class keeps pointing at it after this call
  // returns.
  static PyMethodDef methods[] = {method_row(&blade_at<kChordAtSig, chord_at>, kChordAtSig),
                                  method_row(&blade_at<kTwistAtSig, twist_at>, kTwistAtSig),
                                  noargs_row("__reduce__", blade_reduce), kEndMethods};
  // BladeGeometry is subclassable, and __reduce__ always names the base class, so a pickled
  // subclass instance comes back as a plain BladeGeometry.
  return register_class<BladeGeometry>({
      .name = "aelith._aelith.BladeGeometry",
      .doc = text_signature(kBladeSig, false),
      .subclassable = true,
      .tp_new = blade_new,
      .getset = kBladeGetSet,
      .methods = methods,
  });
}

// Not subclassable. Beside the instance methods, from_properties is registered as a static method,
// so it is called on the class with no instance.
PyObject* make_LinearPolar() {
  static PyMethodDef methods[] = {
      method_row(&polar_cl_cd<LinearPolar, kLinearClCdSig>, kLinearClCdSig),
      method_row(&polar_cl_cd_arr<LinearPolar, kLinearClCdArrSig>, kLinearClCdArrSig),
      static_method_row(&linear_from_properties, kFromPropsSig,
                        "Build a LinearPolar from a LinearPolarParameters-like object (either the\n"
                        "lean _aelith.LinearPolarParameters or the Python LinearPolarParameters wrapper\n"
                        "of aelith.airfoil, which keeps the lean object in its `_lean` attribute)."),
      kEndMethods};
  return register_class<LinearPolar>({
      .name = "aelith._aelith.LinearPolar",
      .doc = text_signature(kLinearSig, false),
      .subclassable = false,
      .tp_new = record_new<LinearPolar, kLinearFields, kLinearSig>,
      .tp_repr = linear_repr,
      .getset = properties_of<kLinearFields>(),
      .methods = methods,
  });
}

// No getset table: apart from its repr, a TabulatedPolar shows nothing but its two lookup methods.
PyObject* make_TabulatedPolar() {
  static PyMethodDef methods[] = {method_row(&polar_cl_cd<TabulatedPolar, kTableClCdSig>, kTableClCdSig),
                                  method_row(&polar_cl_cd_arr<TabulatedPolar, kTableClCdArrSig>, kTableClCdArrSig),
                                  kEndMethods};
  return register_class<TabulatedPolar>({
      .name = "aelith._aelith.TabulatedPolar",
      .doc = text_signature(kTableSig, false),
      .subclassable = false,
      .tp_new = table_new,
      .tp_repr = table_repr,
      .methods = methods,
  });
}

// Plain record: constructor and read-only properties both come from kParamsFields.
PyObject* make_LinearPolarParameters() {
  return register_class<LinearPolarParameters>({
      .name = "aelith._aelith.LinearPolarParameters",
      .doc = text_signature(kParamsSig, false),
      .subclassable = false,
      .tp_new = record_new<LinearPolarParameters, kParamsFields, kParamsSig>,
      .getset = properties_of<kParamsFields>(),
  });
}

PyObject* make_ControlProperties() {
  return register_class<ControlProperties>({
      .name = "aelith._aelith.ControlProperties",
      .doc = text_signature(kControlSig, false),
      .subclassable = false,
      .tp_new = control_new,
      .getset = kControlGetSet,
  });
}

PyObject* make_ServoFlapGeometry() {
  return register_class<ServoFlapGeometry>({
      .name = "aelith._aelith.ServoFlapGeometry",
      .doc = text_signature(kServoGeomSig, false),
      .subclassable = false,
      .tp_new = record_new<ServoFlapGeometry, kServoGeomFields, kServoGeomSig>,
      .getset = properties_of<kServoGeomFields>(),
  });
}

PyObject* make_ServoFlapActuation() {
  return register_class<ServoFlapActuation>({
      .name = "aelith._aelith.ServoFlapActuation",
      .doc = text_signature(kServoSig, false),
      .subclassable = false,
      .tp_new = servo_new,
      .getset = kServoGetSet,
  });
}

PyObject* make_FlapProperties() {
  return register_class<FlapProperties>({
      .name = "aelith._aelith.FlapProperties",
      .doc = text_signature(kFlapSig, false),
      .subclassable = false,
      .tp_new = record_new<FlapProperties, kFlapFields, kFlapSig>,
      .getset = properties_of<kFlapFields>(),
  });
}

// Its constructor is defn_new and its properties are the copying getters of kDefnGetSet.
PyObject* make_RotorDefinition() {
  return register_class<RotorDefinition>({
      .name = "aelith._aelith.RotorDefinition",
      .doc = text_signature(kDefnSig, false),
      .subclassable = false,
      .tp_new = defn_new,
      .getset = kDefnGetSet,
  });
}

}  // namespace aelith::py
