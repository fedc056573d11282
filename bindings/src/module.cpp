// The extension module _aelith: initialisation and the registration table.
//
// The table is the one place that decides which names the module has and in
// which order; __all__ follows it.
#include <cstdint>

#include "frame/errors.hpp"
#include "frame/python.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

struct Entry {
  const char* name;
  PyObject* (*make)();  // new reference to the function or class object
};

// Registration order. Module functions first, then the classes, then the
// functions built on the models.
constexpr Entry kRegistry[] = {
    {"cyclic_coeffs", make_cyclic_coeffs},
    {"omega_derivative", make_omega_derivative},
    {"step_omega", make_step_omega},
    {"LinearPolar", make_LinearPolar},
    {"TabulatedPolar", make_TabulatedPolar},
    {"BladeGeometry", make_BladeGeometry},
    {"LinearPolarParameters", make_LinearPolarParameters},
    {"ControlProperties", make_ControlProperties},
    {"ServoFlapGeometry", make_ServoFlapGeometry},
    {"ServoFlapActuation", make_ServoFlapActuation},
    {"FlapProperties", make_FlapProperties},
    {"RotorDefinition", make_RotorDefinition},
    {"QuasiStaticRotorState", make_QuasiStaticRotorState},
    {"PittPetersRotorState", make_PittPetersRotorState},
    {"OyeRotorState", make_OyeRotorState},
    {"VpmRotorState", make_VpmRotorState},
    {"RotorInputs", make_RotorInputs},
    {"AeroResult", make_AeroResult},
    {"_QuasiStaticBEMLinear", make_QuasiStaticBEMLinear},
    {"_QuasiStaticBEMTabulated", make_QuasiStaticBEMTabulated},
    {"_PittPetersModelLinear", make_PittPetersModelLinear},
    {"_PittPetersModelTabulated", make_PittPetersModelTabulated},
    {"_OyeBEMModelLinear", make_OyeBEMModelLinear},
    {"_OyeBEMModelTabulated", make_OyeBEMModelTabulated},
    {"_VpmRotorLinear", make_VpmRotorLinear},
    {"_VpmRotorTabulated", make_VpmRotorTabulated},
    {"TrimResult", make_TrimResult},
    {"solve_trim_cyclic_py", make_solve_trim_cyclic_py},
    {"relax_inflow_py", make_relax_inflow_py},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "_aelith",
    "",
    0,  // no per-module state; see PyInit__aelith for re-initialisation
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The module, once created, is kept for the life of the process; the
// interpreter that created it is the only one allowed to use it.
PyObject* g_module = nullptr;
std::int64_t g_interpreter = -1;

PyObject* create_module() {
  if (!init_errors()) return nullptr;
  Owned module(PyModule_Create(&kModuleDef));
  if (!module) return nullptr;
  Owned all(PyList_New(0));
  if (!all) return nullptr;
  for (const Entry& e : kRegistry) {
    Owned obj(guarded([&] { return e.make(); }));
    if (!obj) return nullptr;
    if (PyModule_AddObjectRef(module.get(), e.name, obj.get()) < 0) return nullptr;
    Owned name(PyUnicode_FromString(e.name));
    if (!name || PyList_Append(all.get(), name.get()) < 0) return nullptr;
  }
  if (PyModule_AddObjectRef(module.get(), "__all__", all.get()) < 0) return nullptr;
  return module.release();
}

}  // namespace
}  // namespace aelith::py

PyMODINIT_FUNC PyInit__aelith(void) {
  using namespace aelith::py;
  const std::int64_t interp = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (g_module != nullptr) {
    if (interp != g_interpreter) {
      PyErr_SetString(PyExc_ImportError,
                      "aelith._aelith can be imported by one interpreter per process only; it is "
                      "already in use by another interpreter");
      return nullptr;
    }
    Py_INCREF(g_module);
    return g_module;
  }
  PyObject* module = create_module();
  if (module == nullptr) return nullptr;
  g_module = module;
  Py_INCREF(g_module);
  g_interpreter = interp;
  return module;
}
