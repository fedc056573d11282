// The extension module _native: the package's compiled additions beside
// _aelith (thread control, wake access, ...), on the same frame and the same
// core. The core is one shared library for both modules, so the process has
// one worker pool. This module reads and creates _aelith's classes: it takes
// their type objects from _aelith at import.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "frame/errors.hpp"
#include "frame/python.hpp"
#include "native/native.hpp"

namespace aelith::py {
namespace {

struct Entry {
  const char* name;
  PyObject* (*make)();  // new reference to the function or class object
};

constexpr Entry kRegistry[] = {
    {"set_num_threads", make_set_num_threads},
    {"get_num_threads", make_get_num_threads},
    {"InternalFailure", make_InternalFailure},
    {"wake_particles", make_wake_particles},
    {"vpm_state_arrays", make_vpm_state_arrays},
    {"vpm_state_from_arrays", make_vpm_state_from_arrays},
    {"_ElementPolars", make_ElementPolars},
    {"_QuasiStaticBEMSections", make_QuasiStaticBEMSections},
    {"_PittPetersModelSections", make_PittPetersModelSections},
    {"_OyeBEMModelSections", make_OyeBEMModelSections},
    {"_VpmRotorSections", make_VpmRotorSections},
    {"distribution", make_distribution},
    {"vpm_step_loads", make_vpm_step_loads},
    {"lifting_line_radii", make_lifting_line_radii},
    {"vpm_step", make_vpm_step},
    {"wake_velocity", make_wake_velocity},
    {"relax_inflow", make_relax_inflow},
    {"solve_trim_cyclic", make_solve_trim_cyclic},
    {"pitt_peters_tip_loss", make_pitt_peters_tip_loss},
    {"_SectionPolar", make_SectionPolar},
    {"with_air", make_with_air},
    {"air_of", make_air_of},
    {"tip_mach", make_tip_mach},
    {"standard_atmosphere", make_standard_atmosphere},
    {"vpm_tip_relief", make_vpm_tip_relief},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "Compiled additions of aelith beside aelith._aelith.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* g_module = nullptr;
std::int64_t g_interpreter = -1;

// The internal-failure class of _aelith, from the C entry point it exports
// (the class is not one of its names).
bool adopt_internal_failure(PyObject* aelith_module) {
  Owned file(PyObject_GetAttrString(aelith_module, "__file__"));
  if (!file) return false;
  const char* path = PyUnicode_AsUTF8AndSize(file.get(), nullptr);
  if (path == nullptr) return false;
  void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    PyErr_Format(PyExc_ImportError, "aelith._native: cannot find the loaded aelith._aelith (%s)", path);
    return false;
  }
  using Getter = PyObject* (*)();
  auto get = reinterpret_cast<Getter>(dlsym(handle, "aelith_internal_failure_type"));
  dlclose(handle);  // balances dlopen; _aelith itself stays loaded
  if (get == nullptr) {
    PyErr_SetString(PyExc_ImportError, "aelith._native: aelith._aelith has no internal-failure entry point");
    return false;
  }
  Owned cls(get());
  return cls && adopt_errors(cls.get());
}

PyObject* create_module() {
  Owned aelith_module(PyImport_ImportModule("aelith._aelith"));
  if (!aelith_module) return nullptr;
  if (!adopt_internal_failure(aelith_module.get()) || !adopt_classes(aelith_module.get())) return nullptr;
  Owned module(PyModule_Create(&kModuleDef));
  if (!module) return nullptr;
  Owned all(PyList_New(0));
  if (!all) return nullptr;
  for (const Entry& e : kRegistry) {
    Owned obj(guarded([&] { return e.make(); }));  // no C++ exception crosses into the import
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

PyMODINIT_FUNC PyInit__native(void) {
  using namespace aelith::py;
  const std::int64_t interp = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (g_module != nullptr) {
    if (interp != g_interpreter) {
      PyErr_SetString(PyExc_ImportError,
                      "aelith._native can be imported by one interpreter per process only; it is "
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
