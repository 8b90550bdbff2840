// COM as the program uses it: result codes, interface identifiers, late-bound objects
// (the IDispatch stand-in) and the owning reference `com_object`.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#if defined(_WIN32)
#include "platform/win32/system_headers.h"
#endif

namespace talmeric {

using HRESULT = std::int32_t;

#if !defined(_WIN32)
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
#endif

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;

// 626FC520-A41E-11CF-A731-00A0C9082637
inline constexpr IID IID_IHTMLDocument = {
    0x626FC520, 0xA41E, 0x11CF, {0xA7, 0x31, 0x00, 0xA0, 0xC9, 0x08, 0x26, 0x37}};
// 00020400-0000-0000-C000-000000000046
inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The system's own COM set-up for the calling thread, under CoInitialize and
// CoUninitialize (window_system.h): the real calls on Windows; on Linux there is nothing
// to set up and the first always succeeds.
HRESULT system_co_initialize();
void system_co_uninitialize();

class dispatch_object;

// A late-bound value: nothing (VT_EMPTY / VT_NULL), a 64-bit float (VT_R8), a UTF-16
// string (VT_BSTR) or an object (VT_DISPATCH; a null object is nothing).
using dispatch_value =
    std::variant<std::monostate, double, std::u16string, std::shared_ptr<dispatch_object>>;

// The IDispatch stand-in: members are resolved by name at call time.
class dispatch_object {
 public:
  virtual ~dispatch_object() = default;
  // Reads a property (DISPATCH_PROPERTYGET). DISP_E_UNKNOWNNAME for a name the object
  // does not know; result is written only on S_OK.
  virtual HRESULT get_property(std::u16string_view name, dispatch_value& result) = 0;
  // Calls a method (DISPATCH_METHOD) with its arguments in order.
  virtual HRESULT call_method(std::u16string_view name, std::span<const dispatch_value> arguments,
                              dispatch_value& result) = 0;
};

// An owning reference to one late-bound object, or nothing. Copying adds a reference;
// clear() releases it and leaves the reference empty.
class com_object {
 public:
  com_object() = default;
  explicit com_object(std::shared_ptr<dispatch_object> object) : object_(std::move(object)) {}

  bool empty() const { return object_ == nullptr; }
  void clear() { object_.reset(); }
  dispatch_object* get() const { return object_.get(); }
  const std::shared_ptr<dispatch_object>& shared() const { return object_; }

  // Same object (or both empty).
  friend bool operator==(const com_object& a, const com_object& b) {
    return a.object_ == b.object_;
  }

 private:
  std::shared_ptr<dispatch_object> object_;
};

}  // namespace talmeric
