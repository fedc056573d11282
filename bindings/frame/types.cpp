/*
 * Builds heap type objects from a ClassSpec, plus method rows and module-level function objects
 * whose docstrings come from text_signature. create_class turns the spec's optional fields into
 * the zero-terminated slot list that PyType_FromSpec reads. A class without tp_new gets a
 * constructor that always raises TypeError naming the type. create_function keeps each PyMethodDef
 * in a static deque because the function object points at it.
 */
#include "frame/types.hpp"

#include <deque>
#include <vector>

namespace aelith::py {
namespace {

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  Owned name(PyType_GetName(type));
  if (!name) return nullptr;
  PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name.get());
  return nullptr;
}

}  // namespace

int cannot_delete() {
  PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
  return -1;
}

PyTypeObject* create_class(const ClassSpec& spec) {
  std::vector<PyType_Slot> slots;
  // tp_new and tp_dealloc are always given a slot; doc, repr, getset and methods get one only when
  // set.
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.tp_new ? spec.tp_new : &no_constructor)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.tp_dealloc)});
  if (spec.doc) slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  if (spec.tp_repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(spec.tp_repr)});
  if (spec.getset) slots.push_back({Py_tp_getset, spec.getset});
  if (spec.methods) slots.push_back({Py_tp_methods, spec.methods});
  // PyType_FromSpec stops at this {0, nullptr} terminator.
  slots.push_back({0, nullptr});

  PyType_Spec ts{};
  ts.name = spec.name;
  ts.basicsize = spec.basicsize;
  ts.itemsize = 0;
  ts.flags = Py_TPFLAGS_DEFAULT | (spec.subclassable ? Py_TPFLAGS_BASETYPE : 0);
  ts.slots = slots.data();
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&ts));
}

PyMethodDef noargs_row(const char* name, PyCFunction f, const char* doc) {
  // The Signature has only the name, so the text signature lists no parameters beyond $self.
  const Signature sig(name);
  return {name, f, METH_NOARGS, text_signature(sig, true, doc)};
}

PyObject* create_function(FastcallKw f, const Signature& sig, const char* doc) {
  // The function object keeps a pointer to its definition: it lives as long as the process.
  static std::deque<PyMethodDef> defs;
  // A deque's emplace_back never moves existing elements, so the defs of earlier functions stay
  // valid; a vector's could move them.
  PyMethodDef* def = &defs.emplace_back(PyMethodDef{python_name(sig), as_cfunction(f),
                                                    METH_FASTCALL | METH_KEYWORDS, text_signature(sig, false, doc)});
  // The third argument becomes the function's __module__.
  Owned module_name(PyUnicode_FromString("aelith._aelith"));
  if (!module_name) return nullptr;
  return PyCFunction_NewEx(def, nullptr, module_name.get());
}

}  // namespace aelith::py
