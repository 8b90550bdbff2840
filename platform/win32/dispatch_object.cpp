/*
 * Wraps a COM IDispatch so that callers can read properties and call methods by name with plain
 * C++ values. Both entry points go through invoke, which looks up the name's id, converts the
 * arguments to VARIANTs, makes the call and hands the answer to take for conversion back. An
 * object in an answer is wrapped in its turn, so a caller can walk from object to object.
 */
#include "platform/win32/dispatch_object.h"

#include "platform/win32/system_headers.h"
// system_headers.h first: oleauto.h needs its types.
#include <oleauto.h>

#include <string>
#include <vector>

namespace talmeric {

namespace {

class system_dispatch final : public dispatch_object {
 public:
  explicit system_dispatch(IDispatch* dispatch) : dispatch_(dispatch) { dispatch_->AddRef(); }
  ~system_dispatch() override { dispatch_->Release(); }
  // A copied pointer would be released twice for the one AddRef, so copying is ruled out.
  system_dispatch(const system_dispatch&) = delete;
  system_dispatch& operator=(const system_dispatch&) = delete;

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    return invoke(name, DISPATCH_PROPERTYGET, {}, result);
  }

  HRESULT call_method(std::u16string_view name, std::span<const dispatch_value> arguments,
                      dispatch_value& result) override {
    return invoke(name, DISPATCH_METHOD, arguments, result);
  }

 private:
  HRESULT invoke(std::u16string_view name, WORD kind, std::span<const dispatch_value> arguments,
                 dispatch_value& result) {
    std::wstring wide_name(name.begin(), name.end());
    LPOLESTR names[] = {wide_name.data()};
    DISPID id = 0;
    const HRESULT found = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(found)) return found;
    // Invoke takes its arguments last first.
    std::vector<VARIANT> passed(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      // With three arguments, index 0 goes to slot 2 and index 2 to slot 0.
      VARIANT& to = passed[arguments.size() - 1 - i];
      VariantInit(&to);
      if (const auto* number = std::get_if<double>(&arguments[i])) {
        to.vt = VT_R8;
        to.dblVal = *number;
      } else if (const auto* string = std::get_if<std::u16string>(&arguments[i])) {
        to.vt = VT_BSTR;
        to.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(string->data()),
                                       static_cast<UINT>(string->size()));
      }
    }
    DISPPARAMS parameters{passed.data(), nullptr, static_cast<UINT>(passed.size()), 0};
    VARIANT answer;
    VariantInit(&answer);
    const HRESULT called = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters,
                                             &answer, nullptr, nullptr);
    // Frees the BSTRs allocated above whether or not the call succeeded; the callee does not own
    // its arguments.
    for (VARIANT& argument : passed) VariantClear(&argument);
    if (FAILED(called)) {
      VariantClear(&answer);
      return called;
    }
    const HRESULT taken = take(answer, result);
    VariantClear(&answer);
    return taken;
  }

  // The answer as a layer value: texts, numbers (any numeric type), objects, nothing.
  static HRESULT take(VARIANT& answer, dispatch_value& result) {
    switch (answer.vt) {
      case VT_EMPTY:
      case VT_NULL:
        result = std::monostate();
        return S_OK;
      case VT_BSTR:
        // The length comes from the BSTR itself, so zero characters inside the text survive and a
        // null BSTR counts as empty.
        result = std::u16string(reinterpret_cast<const char16_t*>(answer.bstrVal),
                                SysStringLen(answer.bstrVal));
        return S_OK;
      case VT_DISPATCH:
        if (answer.pdispVal == nullptr) {
          result = std::monostate();
        } else {
          // The wrapper takes its own reference, so it outlives the VariantClear that invoke does
          // on the answer.
          result = wrap_dispatch(answer.pdispVal).shared();
        }
        return S_OK;
      default: {
        VARIANT number;
        VariantInit(&number);
        // Integers, for one, arrive here: a VT_I4 of 7 becomes 7.0. A VT_R8 owns no memory, so
        // number needs no clearing.
        if (FAILED(VariantChangeType(&number, &answer, 0, VT_R8))) return DISP_E_TYPEMISMATCH;
        result = number.dblVal;
        return S_OK;
      }
    }
  }

  IDispatch* dispatch_;
};

}  // namespace

com_object wrap_dispatch(IDispatch* dispatch) {
  if (dispatch == nullptr) return com_object();
  return com_object(std::make_shared<system_dispatch>(dispatch));
}

}  // namespace talmeric
