// Converters from Python argument objects to core values.
//
// Each returns false with a Python exception set on failure. A TypeError from
// the conversion is re-raised as "argument '<name>': <message>"; any other
// exception (OverflowError for a negative count, ...) passes unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aelith/integration.hpp"
#include "aelith/vec.hpp"
#include "frame/object.hpp"
#include "frame/python.hpp"

namespace aelith::py {

// Re-raises a pending TypeError with the argument prefix; returns false.
bool argument_error(const char* name);

// Sets "argument '<name>': '<type>' object cannot be converted to '<expected>'".
bool wrong_type(const char* name, PyObject* o, const char* expected);

bool to_f64(const char* name, PyObject* o, double& out);
bool to_u64(const char* name, PyObject* o, std::uint64_t& out);
bool to_flag(const char* name, PyObject* o, bool& out);
bool to_text(const char* name, PyObject* o, std::string& out);
// None (or absent) -> nullopt, otherwise a str.
bool to_opt_text(const char* name, PyObject* o, std::optional<std::string>& out);
// None (or absent) -> the semi-implicit method, otherwise a str naming a
// method in any case; an unknown name raises the parser's ValueError.
bool to_integration_method(const char* name, PyObject* o, IntegrationMethod& out);
bool to_f64_list(const char* name, PyObject* o, std::vector<double>& out);
// None -> nullopt, otherwise a float.
bool to_opt_f64(const char* name, PyObject* o, std::optional<double>& out);

// Arrays: a numpy.ndarray (or subclass) with the given number of dimensions and
// a native float64 dtype. The result is a borrowed reference to `o`.
bool to_array1(const char* name, PyObject* o, PyArrayObject*& out);
bool to_array2(const char* name, PyObject* o, PyArrayObject*& out);
// Any number of dimensions (state arrays read in storage order).
bool to_array_any(const char* name, PyObject* o, PyArrayObject*& out);
// A contiguous float64 array of any number of dimensions as a view of its
// elements in storage order (the form state classes read their arrays in).
bool to_state_values(const char* name, PyObject* o, const double*& data, std::size_t& n);

// Validation of converted arrays (run after every argument is converted).
// extract_mat3: shape (3, 3), any memory layout.
bool extract_mat3(const char* name, PyArrayObject* a, Mat3& out);
// extract_vec3: contiguous, exactly 3 elements.
bool extract_vec3(const char* name, PyArrayObject* a, Vec3& out);
// A contiguous 1-D array copied as a block.
bool extract_f64_vector(PyArrayObject* a, std::vector<double>& out);
// Element count and data pointer of a contiguous array of any dimension (no copy).
bool contiguous_view(PyArrayObject* a, const double*& data, std::size_t& n);

// An instance of the module class wrapping T (or of a Python subclass of
// it), borrowed shared for as long as `out` lives.
template <class T>
bool to_instance(const char* name, PyObject* o, Shared<T>& out) {
  if (!is_instance<T>(o)) return wrong_type(name, o, name_of<T>);
  return out.acquire(o);
}

// None, or an instance as above (out stays empty for None).
template <class T>
bool to_opt_instance(const char* name, PyObject* o, Shared<T>& out) {
  if (o == nullptr || o == Py_None) return true;
  return to_instance<T>(name, o, out);
}

// Python results.
inline PyObject* from_f64(double v) { return PyFloat_FromDouble(v); }
inline PyObject* from_u64(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
inline PyObject* from_flag(bool v) { return PyBool_FromLong(v ? 1 : 0); }
PyObject* from_text(const std::string& s);
PyObject* from_opt_f64(const std::optional<double>& v);
PyObject* from_pair(double a, double b);  // a 2-tuple of floats
PyObject* steal_pair(PyObject* a, PyObject* b);  // a 2-tuple taking both references (either may be null)
PyObject* new_array(const double* data, std::size_t n);  // new 1-D float64 array, a copy of data
PyObject* new_array_for(std::size_t n, double*& data);   // new uninitialised 1-D float64 array
PyObject* new_flags_for(std::size_t n, unsigned char*& data);  // new uninitialised 1-D bool array (one byte each)
PyObject* from_vec3(const Vec3& v);
PyObject* from_mat3(const Mat3& m);

}  // namespace aelith::py
