/*
 * Turns name-based calls on dispatch objects into plain results, so that callers handle only
 * com_object, text and double. The property readers share read_property, which folds an empty
 * object, a failing status and an exception into false; each reader then picks the kinds of value
 * it can use. invoke_object_method handles its failures the same way, after converting its
 * arguments. No state is kept between calls.
 */
#include "page/late_bound.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace talmeric {

namespace {

std::u16string to_wide(const text& source) {
  // The platform call treats a length of 0 as an error, so an empty text is answered here.
  if (source.empty()) return {};
  const int length = static_cast<int>(source.size());
  // The first call only measures and the second one fills. The length is passed explicitly, so no
  // terminating zero is counted or stored.
  const int needed = MultiByteToWideChar(TEXT_CODE_PAGE, 0, source.c_str(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  const int written =
      MultiByteToWideChar(TEXT_CODE_PAGE, 0, source.c_str(), length, wide.data(), needed);
  // A failed second call returns 0, which makes the result empty instead of a run of zero units.
  wide.resize(static_cast<std::size_t>(written > 0 ? written : 0));
  return wide;
}

// Mirrors to_wide: measure, fill, then shrink to what was written, with the empty text for empty
// input or a failed conversion.
text to_ansi(const std::u16string& source) {
  if (source.empty()) return text();
  const int length = static_cast<int>(source.size());
  const int needed =
      WideCharToMultiByte(TEXT_CODE_PAGE, 0, source.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return text();
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  const int written = WideCharToMultiByte(TEXT_CODE_PAGE, 0, source.data(), length, bytes.data(),
                                          needed, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(written > 0 ? written : 0));
  return text(bytes);
}

bool read_property(const com_object& object, const text& property, dispatch_value& value) {
  if (object.empty()) return false;
  try {
    // Only S_OK counts, so another success code also reads as a failure. The name conversion is
    // inside the try too, and callers look at value only after true.
    return object.get()->get_property(to_wide(property), value) == S_OK;
  } catch (...) {
    return false;
  }
}

}  // namespace

com_object read_object_property(const com_object& object, const text& property) {
  dispatch_value value;
  if (!read_property(object, property, value)) return com_object();
  if (auto* held = std::get_if<std::shared_ptr<dispatch_object>>(&value)) return com_object(*held);
  return com_object();
}

text read_text_property(const com_object& object, const text& property) {
  dispatch_value value;
  if (!read_property(object, property, value)) return text();
  if (const auto* string = std::get_if<std::u16string>(&value)) return to_ansi(*string);
  if (const auto* number = std::get_if<double>(&value)) {
    // A number reads as its shortest decimal form, as a variant conversion gives it.
    char digits[32];
    // to_chars writes no terminating zero, so the length has to come from end.ptr. The value 3.0
    // gives "3" and 0.5 gives "0.5"; the longest shortest form of a double fits well within 32
    // bytes.
    const auto end = std::to_chars(digits, digits + sizeof digits, *number);
    if (end.ec == std::errc()) return text(std::string_view(digits, end.ptr - digits));
  }
  return text();
}

double read_number_property(const com_object& object, const text& property) {
  dispatch_value value;
  if (!read_property(object, property, value)) return 0;
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* string = std::get_if<std::u16string>(&value)) {
    // A text converts only when it is a number as a whole.
    const text narrow = to_ansi(*string);
    double parsed = 0;
    const char* first = narrow.c_str();
    const char* last = first + narrow.size();
    const auto end = std::from_chars(first, last, parsed);
    // from_chars stops at the first character that does not fit, so "12px" leaves end.ptr at "p"
    // and the result is 0, while "12" gives 12. It also accepts "inf" and "nan", which isfinite
    // turns away.
    if (!narrow.empty() && end.ec == std::errc() && end.ptr == last && std::isfinite(parsed)) {
      return parsed;
    }
  }
  return 0;
}

com_object invoke_object_method(const com_object& object, const text& method,
                                std::initializer_list<late_bound_argument> arguments) {
  if (object.empty()) return com_object();
  // The try covers the building of the argument list as well as the call, so an exception from
  // either ends in the empty object at the bottom. Arguments are passed in the order of the list.
  try {
    std::vector<dispatch_value> passed;
    passed.reserve(arguments.size());
    for (const late_bound_argument& argument : arguments) {
      if (const auto* string = std::get_if<text>(&argument)) {
        passed.emplace_back(to_wide(*string));
      } else {
        passed.emplace_back(std::get<double>(argument));
      }
    }
    dispatch_value result;
    if (object.get()->call_method(to_wide(method), passed, result) != S_OK) return com_object();
    if (auto* held = std::get_if<std::shared_ptr<dispatch_object>>(&result)) {
      return com_object(*held);
    }
  } catch (...) {
  }
  return com_object();
}

void clear_object(com_object& object) {
  object.clear();
}

bool is_empty_object(const com_object& object) {
  return object.empty();
}

// The result is a holder of its own: find_div_element clears its element after copying it and
// still returns a usable object.
com_object copy_object(const com_object& object) {
  return object;
}

}  // namespace talmeric
