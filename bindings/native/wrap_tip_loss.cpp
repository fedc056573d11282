// Pitt-Peters with the tip loss in the blade loads: a copy of a Pitt-Peters
// model (of any polar) whose element lift carries the chosen tip-loss form.
// The copy is an instance of the model's own compiled class, so every entry
// that takes a Pitt-Peters model (distributions, relaxation, trim) takes it.
#include <string>

#include "aelith/pitt_peters.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"

namespace aelith::py {
namespace {

bool to_tip_loss(PyObject* o, PittPetersTipLoss& out) {
  std::string form;
  if (!to_text("form", o, form)) return false;
  if (form == "none") {
    out = PittPetersTipLoss::none;
  } else if (form == "prandtl") {
    out = PittPetersTipLoss::prandtl_lift;
  } else if (form == "effective_radius") {
    out = PittPetersTipLoss::effective_radius;
  } else {
    PyErr_Format(PyExc_ValueError, "argument 'form': must be 'none', 'prandtl' or 'effective_radius', got '%s'",
                 form.c_str());
    return false;
  }
  return true;
}

template <class P>
bool try_with_tip_loss(PyObject* model, PittPetersTipLoss form, PyObject*& out) {
  if (!is_instance<PittPetersModel<P>>(model)) return false;
  Shared<PittPetersModel<P>> m;
  if (!m.acquire(model)) return true;
  PittPetersModel<P> copy = *m;
  copy.tip_loss = form;
  out = new_object<PittPetersModel<P>>(std::move(copy));
  return true;
}

constexpr Param kParams[] = {{"model"}, {"form"}};
constexpr Signature kSig("pitt_peters_tip_loss", kParams);

PyObject* with_tip_loss(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[2];
  if (!parse_fastcall(kSig, args, nargs, kw, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    PittPetersTipLoss form{};
    if (!to_tip_loss(a[1], form)) return nullptr;
    PyObject* out = nullptr;
    if (try_with_tip_loss<LinearPolar>(a[0], form, out) || try_with_tip_loss<TabulatedPolar>(a[0], form, out) ||
        try_with_tip_loss<ElementPolars>(a[0], form, out)) {
      return out;
    }
    wrong_type("model", a[0], "a Pitt-Peters model");
    return nullptr;
  });
}

PyMethodDef kDef = {
    "pitt_peters_tip_loss", as_cfunction(&with_tip_loss), METH_FASTCALL | METH_KEYWORDS,
    "pitt_peters_tip_loss(model, form)\n--\n\n"
    "A copy of a Pitt-Peters model (its own compiled class) whose blade loads\n"
    "carry the tip loss: form 'prandtl' (Prandtl's tip and root factor on each\n"
    "element's lift), 'effective_radius' (no lift outboard of\n"
    "B R = (1 - sqrt(2 C_T)/N_b) R) or 'none' (the model as built)."};

}  // namespace

PyObject* make_pitt_peters_tip_loss() { return native_function(&kDef); }

}  // namespace aelith::py
