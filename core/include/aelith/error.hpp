// Failure reporting for the core.
//
// Validation failures (bad table lengths, unknown option names, ...) come back
// as values: a Result<T> holds either the value or a Failure with a fixed
// message. A violated internal invariant throws InternalError carrying the
// assertion text; callers at the language boundary turn it into their own
// internal-failure signal.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace aelith {

enum class ErrorKind {
  Value,    // a value of the right type that the operation cannot use
  Type,     // an argument of the wrong kind
  Index,    // a length or index that does not match
  Runtime,  // an operation that is not available for this object
};

struct Failure {
  ErrorKind kind = ErrorKind::Value;
  std::string message;
};

inline Failure value_error(std::string msg) { return {ErrorKind::Value, std::move(msg)}; }
inline Failure type_error(std::string msg) { return {ErrorKind::Type, std::move(msg)}; }
inline Failure index_error(std::string msg) { return {ErrorKind::Index, std::move(msg)}; }
inline Failure runtime_error(std::string msg) { return {ErrorKind::Runtime, std::move(msg)}; }

// Either a value or a Failure. Small on purpose: ok(), value(), failure().
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Failure f) : v_(std::in_place_index<1>, std::move(f)) {}    // NOLINT

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const Failure& failure() const& { return std::get<1>(v_); }
  Failure&& failure() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Failure> v_;
};

// A Result without a value.
struct Ok {};
using Status = Result<Ok>;

// The one exception type of the core: a violated internal invariant.
class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] inline void assertion_failed(const char* text) { throw InternalError(text); }

}  // namespace aelith

// AELITH_ASSERT(cond) throws InternalError("assertion failed: cond").
#define AELITH_ASSERT(cond) \
  do {                      \
    if (!(cond)) [[unlikely]] ::aelith::assertion_failed("assertion failed: " #cond); \
  } while (0)

// AELITH_ASSERT_MSG(cond, text) throws InternalError(text) with a caller-chosen text.
#define AELITH_ASSERT_MSG(cond, text) \
  do {                                \
    if (!(cond)) [[unlikely]] ::aelith::assertion_failed(text); \
  } while (0)
