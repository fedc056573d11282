// omega_derivative and step_omega: the rotor spin equation of motion.
#include "aelith/mechanical.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

// bearing_friction_nm is the only optional parameter. When it is omitted its slot a[4] stays null,
// and the local friction keeps its 0.0 initializer.
constexpr Param kDerivParams[] = {
    {"omega"}, {"q_aero"}, {"motor_torque_nm"}, {"i_ode_kgm2"}, {"bearing_friction_nm", "0.0"}};
constexpr Signature kDerivSig("omega_derivative", kDerivParams);

// Converts the arguments in slot order and stops at the first failure, which has already set a
// Python error. The arithmetic itself is done by mechanical::omega_derivative.
PyObject* omega_derivative(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[5];
  if (!parse_fastcall(kDerivSig, args, nargs, kw, a)) return nullptr;
  double omega, q_aero, q_motor, inertia, friction = 0.0;
  if (!to_f64("omega", a[0], omega) || !to_f64("q_aero", a[1], q_aero) ||
      !to_f64("motor_torque_nm", a[2], q_motor) || !to_f64("i_ode_kgm2", a[3], inertia) ||
      (a[4] && !to_f64("bearing_friction_nm", a[4], friction))) {
    return nullptr;
  }
  return PyFloat_FromDouble(mechanical::omega_derivative(omega, q_aero, q_motor, inertia, friction));
}

// Same parameters as omega_derivative, with dt placed before the optional friction. Friction is
// therefore a[5] here, not a[4].
constexpr Param kStepParams[] = {{"omega"},      {"q_aero"}, {"motor_torque_nm"},
                                 {"i_ode_kgm2"}, {"dt"},     {"bearing_friction_nm", "0.0"}};
constexpr Signature kStepSig("step_omega", kStepParams);

// Converts the six arguments as omega_derivative does. It returns, as a Python float, the value
// mechanical::step_omega computes for one step of length dt.
PyObject* step_omega(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[6];
  if (!parse_fastcall(kStepSig, args, nargs, kw, a)) return nullptr;
  double omega, q_aero, q_motor, inertia, dt, friction = 0.0;
  if (!to_f64("omega", a[0], omega) || !to_f64("q_aero", a[1], q_aero) ||
      !to_f64("motor_torque_nm", a[2], q_motor) || !to_f64("i_ode_kgm2", a[3], inertia) ||
      !to_f64("dt", a[4], dt) || (a[5] && !to_f64("bearing_friction_nm", a[5], friction))) {
    return nullptr;
  }
  return PyFloat_FromDouble(mechanical::step_omega(omega, q_aero, q_motor, inertia, dt, friction));
}

}  // namespace

// The function is created from kDerivSig, and the docstring text is passed alongside it.
PyObject* make_omega_derivative() {
  return create_function(&omega_derivative, kDerivSig,
                         "Rigid-body rotor spin ODE derivative. See aelith_core::mechanical for the\n"
                         "full physics (Coulomb bearing friction is always a parameter; pass\n"
                         "bearing_friction_nm=0.0 for a frictionless bearing).");
}

PyObject* make_step_omega() {
  return create_function(&step_omega, kStepSig,
                         "Semi-implicit (locally-frozen relaxation) step for the rigid-body spin\n"
                         "ODE. This is the single canonical, recommended integrator -- see\n"
                         "aelith_core::mechanical for the full derivation and stability properties.");
}

}  // namespace aelith::py
