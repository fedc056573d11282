/*
 * Converts Python argument objects into core values and turns core values back into Python
 * results. Scalar converters call the C API and pass any pending error through argument_error,
 * which puts the argument's name in front of a TypeError and lets every other exception through
 * unchanged. Array input is checked in two stages: to_array checks only the type, the number of
 * dimensions and the dtype, loading NumPy's API first. The extract_ functions and contiguous_view
 * then check shape and layout on an array that to_array has already accepted, and copy or view its
 * doubles. Each from_ or new_ constructor returns a new reference, or nullptr with an exception
 * set.
 */
#include "frame/convert.hpp"

#include <cstring>
#include <string_view>

#include "frame/errors.hpp"
#include "frame/numpy.hpp"

namespace aelith::py {
namespace {

// New reference to the name of o's type, for messages.
PyObject* type_name(PyObject* o) { return PyType_GetName(Py_TYPE(o)); }

// Returns false with no exception set when o is not NumPy's boolean type, so to_flag can fall
// through to wrong_type. Only a failing truth test leaves an exception, and to_flag detects it
// with PyErr_Occurred.
bool numpy_bool(PyObject* o, bool& out) {
  // numpy.bool_ (1.x) / numpy.bool (2.x): identified by module and name of the
  // real type, then read through its truth value.
  PyObject* tp = reinterpret_cast<PyObject*>(Py_TYPE(o));
  Owned mod(PyObject_GetAttrString(tp, "__module__"));
  Owned name(PyType_GetName(Py_TYPE(o)));
  // A type that cannot report its module or name is treated as not a NumPy bool, so the lookup
  // error is cleared rather than reported.
  if (!mod || !name) {
    PyErr_Clear();
    return false;
  }
  if (!PyUnicode_Check(mod.get()) || PyUnicode_CompareWithASCIIString(mod.get(), "numpy") != 0) {
    return false;
  }
  if (PyUnicode_CompareWithASCIIString(name.get(), "bool_") != 0 &&
      PyUnicode_CompareWithASCIIString(name.get(), "bool") != 0) {
    return false;
  }
  const int t = PyObject_IsTrue(o);
  if (t < 0) return false;
  out = t == 1;
  return true;
}

// ndim < 0: any number of dimensions.
bool to_array(const char* name, PyObject* o, int ndim, PyArrayObject*& out) {
  if (!ensure_numpy()) return false;
  if (!PyArray_Check(o)) return wrong_type(name, o, "numpy.ndarray");
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  if (ndim >= 0 && PyArray_NDIM(a) != ndim) {
    PyErr_Format(PyExc_TypeError, "argument '%s': expected a %d-dimensional array, got %d dimensions",
                 name, ndim, PyArray_NDIM(a));
    return false;
  }
  // Byte-swapped float64 is refused as well, because later steps memcpy raw doubles and would read
  // them in the wrong byte order.
  if (PyArray_TYPE(a) != NPY_DOUBLE || PyArray_ISBYTESWAPPED(a)) {
    Owned dt(PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(a))));
    if (!dt) return false;
    PyErr_Format(PyExc_TypeError, "argument '%s': expected an array of dtype float64, got %U", name,
                 dt.get());
    return false;
  }
  out = a;
  return true;
}

bool not_contiguous() {
  PyErr_SetString(PyExc_TypeError, "The given array is not contiguous");
  return false;
}

// Either C or Fortran order counts. For a 1-D array the two are the same, and contiguous_view
// reads elements in storage order whichever it is.
bool is_contiguous(PyArrayObject* a) {
  return PyArray_IS_C_CONTIGUOUS(a) || PyArray_IS_F_CONTIGUOUS(a);
}

}  // namespace

// Only a pending TypeError is rewritten, so any other exception stays set and false is returned.
// For example, a TypeError with message M on argument "omega" becomes TypeError("argument 'omega':
// M"), with the original error kept as its __cause__.
bool argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // Normalising turns value into an exception instance, which the %S formatting, the traceback and
  // the cause below require.
  PyErr_NormalizeException(&type, &value, &tb);
  PyObject* msg = PyUnicode_FromFormat("argument '%s': %S", name, value ? value : Py_None);
  if (msg != nullptr) {
    PyObject* exc = PyObject_CallFunctionObjArgs(PyExc_TypeError, msg, nullptr);
    Py_DECREF(msg);
    if (exc != nullptr) {
      // If building the message or the new exception fails, that failure's exception is the one
      // left set, and the fetched triple is still released at the end.
      if (value != nullptr) {
        if (tb != nullptr) PyException_SetTraceback(value, tb);
        // value is cleared because its reference now belongs to exc, so the Py_XDECREF below does
        // not release it a second time.
        PyException_SetCause(exc, value);  // steals value
        value = nullptr;
      }
      PyErr_SetObject(PyExc_TypeError, exc);
      Py_DECREF(exc);
    }
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return false;
}

bool wrong_type(const char* name, PyObject* o, const char* expected) {
  Owned tn(type_name(o));
  if (!tn) return false;
  PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%s'", name,
               tn.get(), expected);
  return false;
}

bool to_f64(const char* name, PyObject* o, double& out) {
  out = PyFloat_AsDouble(o);
  // -1.0 is also a valid result, so only PyErr_Occurred tells a failure apart from a real -1.0.
  if (out == -1.0 && PyErr_Occurred()) return argument_error(name);
  return true;
}

bool to_opt_f64(const char* name, PyObject* o, std::optional<double>& out) {
  // A null slot is an optional parameter the caller did not pass, and it is treated the same as
  // None.
  if (o == nullptr || o == Py_None) {
    out.reset();
    return true;
  }
  double v;
  if (!to_f64(name, o, v)) return false;
  out = v;
  return true;
}

bool to_u64(const char* name, PyObject* o, std::uint64_t& out) {
  // PyNumber_Index refuses floats such as 3.0 with a TypeError, which is then prefixed. A negative
  // integer passes here and then fails below with an OverflowError, which stays unprefixed.
  Owned index(PyNumber_Index(o));
  if (!index) return argument_error(name);
  out = PyLong_AsUnsignedLongLong(index.get());
  // All bits set is also the valid value 2**64-1, so the error check decides.
  if (out == static_cast<std::uint64_t>(-1) && PyErr_Occurred()) return argument_error(name);
  return true;
}

bool to_flag(const char* name, PyObject* o, bool& out) {
  // Only True, False or a NumPy bool are accepted. The integer 1 ends in wrong_type.
  if (PyBool_Check(o)) {
    out = o == Py_True;
    return true;
  }
  if (numpy_bool(o, out)) return true;
  if (PyErr_Occurred()) return argument_error(name);
  return wrong_type(name, o, "bool");
}

bool to_text(const char* name, PyObject* o, std::string& out) {
  if (!PyUnicode_Check(o)) return wrong_type(name, o, "str");
  Py_ssize_t n = 0;
  // Using the returned length keeps embedded NUL characters. A str that cannot be encoded as UTF-8
  // fails with an error that is not a TypeError, so it passes unchanged.
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (s == nullptr) return argument_error(name);
  out.assign(s, static_cast<std::size_t>(n));
  return true;
}

bool to_opt_text(const char* name, PyObject* o, std::optional<std::string>& out) {
  if (o == nullptr || o == Py_None) {
    out.reset();
    return true;
  }
  return to_text(name, o, out.emplace());
}

bool to_integration_method(const char* name, PyObject* o, IntegrationMethod& out) {
  // guarded_int turns any C++ exception from the copy or the parser into a Python exception. A
  // None or absent argument reaches the parser as an empty optional.
  return guarded_int([&] {
    std::optional<std::string> text;
    if (!to_opt_text(name, o, text)) return -1;
    const std::optional<std::string_view> view = text ? std::optional<std::string_view>(*text) : std::nullopt;
    return unwrap(parse_integration_method(view), out) ? 0 : -1;
  }) == 0;
}

bool to_f64_list(const char* name, PyObject* o, std::vector<double>& out) {
  // A str is itself a sequence, so it is refused here rather than read one character at a time.
  if (PyUnicode_Check(o)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': a str cannot be converted to a sequence of floats",
                 name);
    return false;
  }
  if (!PySequence_Check(o)) return wrong_type(name, o, "Sequence");
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) return argument_error(name);
  std::vector<double> v;
  v.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Owned item(PySequence_GetItem(o, i));
    if (!item) return argument_error(name);
    const double x = PyFloat_AsDouble(item.get());
    if (x == -1.0 && PyErr_Occurred()) return argument_error(name);
    v.push_back(x);
  }
  // out is replaced only after every item has converted, so a failure part-way leaves it
  // unchanged.
  out = std::move(v);
  return true;
}

bool to_array1(const char* name, PyObject* o, PyArrayObject*& out) { return to_array(name, o, 1, out); }
bool to_array2(const char* name, PyObject* o, PyArrayObject*& out) { return to_array(name, o, 2, out); }
bool to_array_any(const char* name, PyObject* o, PyArrayObject*& out) { return to_array(name, o, -1, out); }

// Only the first two dimensions are read, which relies on to_array2 having ensured there are
// exactly two.
bool extract_mat3(const char* name, PyArrayObject* a, Mat3& out) {
  if (PyArray_DIM(a, 0) != 3 || PyArray_DIM(a, 1) != 3) {
    PyErr_Format(PyExc_ValueError, "%s must be a 3x3 array", name);
    return false;
  }
  const char* base = static_cast<const char*>(PyArray_DATA(a));
  // Strides are followed, so transposed or sliced arrays work. For a C-order array with strides
  // (24, 8), element (1, 2) lies 24 + 16 = 40 bytes in, and lands at m[3*1+2] = m[5].
  const npy_intp s0 = PyArray_STRIDE(a, 0), s1 = PyArray_STRIDE(a, 1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) std::memcpy(&out.m[3 * i + j], base + i * s0 + j * s1, sizeof(double));
  }
  return true;
}

bool extract_vec3(const char* name, PyArrayObject* a, Vec3& out) {
  // Contiguity is checked before length, so a strided array fails with the contiguity message even
  // when it has three elements.
  if (!is_contiguous(a)) return not_contiguous();
  if (PyArray_DIM(a, 0) != 3) {
    PyErr_Format(PyExc_ValueError, "%s must be a length-3 array", name);
    return false;
  }
  double v[3];
  std::memcpy(v, PyArray_DATA(a), sizeof v);
  out = {v[0], v[1], v[2]};
  return true;
}

bool extract_f64_vector(PyArrayObject* a, std::vector<double>& out) {
  if (!is_contiguous(a)) return not_contiguous();
  const auto n = static_cast<std::size_t>(PyArray_DIM(a, 0));
  out.resize(n);
  // memcpy is skipped for an empty array, since it would otherwise get a data pointer it might not
  // be allowed to use.
  if (n > 0) std::memcpy(out.data(), PyArray_DATA(a), n * sizeof(double));
  return true;
}

bool to_state_values(const char* name, PyObject* o, const double*& data, std::size_t& n) {
  PyArrayObject* arr;
  // data points into the array's own buffer and stays valid only while that array is alive and
  // unresized.
  return to_array_any(name, o, arr) && contiguous_view(arr, data, n);
}

bool contiguous_view(PyArrayObject* a, const double*& data, std::size_t& n) {
  if (!is_contiguous(a)) return not_contiguous();
  // PyArray_SIZE is the product of all dimensions, so any zero-length dimension gives n == 0.
  n = static_cast<std::size_t>(PyArray_SIZE(a));
  data = static_cast<const double*>(PyArray_DATA(a));
  return true;
}

PyObject* from_text(const std::string& s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

PyObject* from_opt_f64(const std::optional<double>& v) {
  if (!v) Py_RETURN_NONE;
  return PyFloat_FromDouble(*v);
}

PyObject* from_pair(double a, double b) {
  PyObject* t = PyTuple_New(2);
  if (t == nullptr) return nullptr;
  PyObject* x = PyFloat_FromDouble(a);
  PyObject* y = x ? PyFloat_FromDouble(b) : nullptr;
  if (y == nullptr) {
    Py_XDECREF(x);
    Py_DECREF(t);
    return nullptr;
  }
  // PyTuple_SetItem takes over x and y, so nothing more is released on success.
  PyTuple_SetItem(t, 0, x);
  PyTuple_SetItem(t, 1, y);
  return t;
}

PyObject* steal_pair(PyObject* a, PyObject* b) {
  // Both references are taken over in every case, so a caller can pass two fresh results directly.
  // A null one already carries its exception.
  if (a == nullptr || b == nullptr) {
    Py_XDECREF(a);
    Py_XDECREF(b);
    return nullptr;
  }
  PyObject* t = PyTuple_New(2);
  if (t == nullptr) {
    Py_DECREF(a);
    Py_DECREF(b);
    return nullptr;
  }
  PyTuple_SetItem(t, 0, a);
  PyTuple_SetItem(t, 1, b);
  return t;
}

// Every element is left unset, and the caller must write all n of them. data is assigned only when
// the array was created.
PyObject* new_array_for(std::size_t n, double*& data) {
  if (!ensure_numpy()) return nullptr;
  npy_intp dims[1] = {static_cast<npy_intp>(n)};
  PyObject* arr = PyArray_SimpleNew(1, dims, NPY_DOUBLE);
  if (arr == nullptr) return nullptr;
  data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr)));
  return arr;
}

PyObject* new_flags_for(std::size_t n, unsigned char*& data) {
  if (!ensure_numpy()) return nullptr;
  npy_intp dims[1] = {static_cast<npy_intp>(n)};
  // NPY_BOOL stores one byte per element, and the caller writes 0 or 1 into each.
  PyObject* arr = PyArray_SimpleNew(1, dims, NPY_BOOL);
  if (arr == nullptr) return nullptr;
  data = static_cast<unsigned char*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr)));
  return arr;
}

PyObject* new_array(const double* data, std::size_t n) {
  double* out;
  PyObject* arr = new_array_for(n, out);
  if (arr != nullptr && n > 0) std::memcpy(out, data, n * sizeof(double));
  return arr;
}

PyObject* from_vec3(const Vec3& v) {
  const double d[3] = {v.x, v.y, v.z};
  return new_array(d, 3);
}

PyObject* from_mat3(const Mat3& m) {
  if (!ensure_numpy()) return nullptr;
  npy_intp dims[2] = {3, 3};
  PyObject* arr = PyArray_SimpleNew(2, dims, NPY_DOUBLE);
  if (arr == nullptr) return nullptr;
  // A fresh array is C-ordered, so row-major m.m copies as one block, with m[3*i+j] at row i and
  // column j, as in extract_mat3.
  std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr)), m.m.data(), sizeof m.m);
  return arr;
}

}  // namespace aelith::py
