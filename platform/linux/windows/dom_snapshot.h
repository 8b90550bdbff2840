// A snapshot of a page's body taken by the web engine, and the late-bound objects that
// answer for it: the document ("body"), elements ("all", "className", "id", "title",
// "innerHTML", "outerHTML", "tagName") and element collections ("length", "tags",
// "item"). Names are matched regardless of ASCII case, as the browser's own objects do.
//
// The snapshot holds what a scan of the body's elements compares, no more: each
// element's tag name, depth and its class, id, title and name attribute. An element's markup is
// read from the page only when its "innerHTML" or "outerHTML" is read. Both are taken inside the
// page within a size bound; past the bound the page reads as if it ended there, and elements nested
// deeper than the depth limit are left out with their subtrees.
//
// Plain C++: the window toolkit only fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace talmeric {

// The bounds of one answer from the page: elements, UTF-16 code units of the names,
// attributes and character data it carries, and depth below the body.
inline constexpr int snapshot_element_limit = 20000;
inline constexpr int snapshot_char_limit = 1 << 18;
inline constexpr int snapshot_depth_limit = 300;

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

// The names of an element that has at least one of them: its class, id and title, and
// its name attribute (which a collection's item looks up along with the id).
struct dom_element_names {
  std::int32_t element = 0;  // index into dom_snapshot's elements
  std::u16string class_name;
  std::u16string id;
  std::u16string title;
  std::u16string name;
};

struct dom_snapshot {
  // False while the document has no body (still loading).
  bool has_body = false;
  // The body's descendant elements in document order, as parallel lists: the index of
  // the tag name in tag_names, and the depth (1 for a child of the body).
  std::vector<std::u16string> tag_names;
  std::vector<std::uint32_t> tags;
  std::vector<std::uint16_t> depths;
  // Ordered by element index; elements with no class, id or title are absent.
  std::vector<dom_element_names> names;
  // Reads the subtree of an element (its index, or -1 for the body) from the page;
  // nullopt when the page no longer answers for this snapshot.
  std::function<std::optional<dom_node>(std::int32_t)> read_subtree;
};

// The element's children as markup: upper-case tag names, attribute names and order as
// held, values unquoted unless empty or holding white space, a quote, "=", "<", ">" or
// "`"; the style attribute as "NAME: value" pairs with upper-case property names joined
// by "; "; text escaped as the engine escapes it (&amp; &lt; &gt; &nbsp;), left raw
// inside script and style elements; no end tag for void elements.
std::u16string serialize_inner_html(const dom_node& element);
std::u16string serialize_outer_html(const dom_node& node);

// A style attribute's declarations written as the original browser writes them back.
std::u16string normalize_style(std::u16string_view style);

// The document object over a snapshot.
std::shared_ptr<dispatch_object> make_snapshot_document(
    std::shared_ptr<const dom_snapshot> snapshot);

}  // namespace talmeric
