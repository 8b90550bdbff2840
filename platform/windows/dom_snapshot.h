// A snapshot of a page's body taken by the web engine, and the late-bound objects that
// answer for it: the document ("body"), elements ("all", "className", "id", "title",
// "innerHTML", "outerHTML", "tagName") and element collections ("length", "tags",
// "item"). Names are matched regardless of ASCII case, as the browser's own objects do.
//
// Plain C++: the window toolkit only fills the tree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace talmeric {

struct dom_node {
  enum class kind { element, text, comment };
  kind type = kind::element;
  // Element: the tag name as the engine reports it.
  std::u16string name;
  // Element: attribute names and values, in the order the element holds them.
  std::vector<std::pair<std::u16string, std::u16string>> attributes;
  // Text and comment: the character data.
  std::u16string data;
  // Element: child nodes in document order.
  std::vector<dom_node> children;
};

struct dom_snapshot {
  // The body element; absent while the document has none (still loading).
  std::optional<dom_node> body;
};

// The element's children as markup: upper-case tag names, attribute names and order as
// held, values unquoted unless empty or holding white space, a quote, "=", "<", ">" or
// "`"; text escaped as the engine escapes it (&amp; &lt; &gt; &nbsp;), left raw inside
// script and style elements; no end tag for void elements.
std::u16string serialize_inner_html(const dom_node& element);
std::u16string serialize_outer_html(const dom_node& node);

// The document object over a snapshot.
std::shared_ptr<dispatch_object> make_snapshot_document(
    std::shared_ptr<const dom_snapshot> snapshot);

}  // namespace talmeric
