// Late-bound access to the objects of a page: members are resolved by name at call
// time. Names and text arguments go from the system ANSI code page to UTF-16; text
// results come back in the system ANSI code page (936; a character without a form there
// becomes "?").
//
// Every failure (empty object, unknown name, failed call, a value of another kind) is
// silent and gives the empty value of the result's kind.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <variant>

#include "platform/com.h"
#include "text/text.h"

namespace talmeric {

// A method argument: a text (passed as a UTF-16 string) or a number (a 64-bit float).
using late_bound_argument = std::variant<text, double>;

// The object held by the property; an empty com_object on failure.
com_object read_object_property(const com_object& object, const text& property);
// The property's value as text; the empty text on failure.
text read_text_property(const com_object& object, const text& property);
// The property's value as a number; 0 on failure.
double read_number_property(const com_object& object, const text& property);
// The object the method returns; an empty com_object on failure.
com_object invoke_object_method(const com_object& object, const text& method,
                                std::initializer_list<late_bound_argument> arguments);

// Releases the reference; nothing happens to an empty object.
void clear_object(com_object& object);
bool is_empty_object(const com_object& object);
// A new reference to the same object (empty for empty).
com_object copy_object(const com_object& object);

}  // namespace talmeric
