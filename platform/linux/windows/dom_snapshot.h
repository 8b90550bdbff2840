// A snapshot of a page's body taken by the web engine, and the late-bound objects that
// answer for it: the document ("body"), elements ("all", "className", "id", "title",
// "innerHTML", "outerHTML", "tagName") and element collections ("length", "tags",
// "item"). Names are matched regardless of ASCII case, as the browser's own objects do.
//
// The snapshot holds what a scan of the body's elements compares, no more: each
// element's tag name, depth and its class, id, title and name attribute. It is taken in
// document order and may end early: once past the element the scan looks for (see
// dom_scan_goal), or at the size bound. What it holds is then the start of the body's
// elements, exactly, never a selection: an element is never left out while a later one
// is kept, so a scan either finds the element the whole page would give or runs out of
// elements. The collections that reach past the end answer their full length where the
// page counted it, and no element for an index past the end.
//
// An element's markup is read from the page only when its "innerHTML" or "outerHTML" is
// read, within its own size and depth bound; past the bound the markup reads as if the
// page ended there.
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

// The bounds of one snapshot: elements, and UTF-16 code units of their names. Far beyond
// any presence page; a scan stops long before them on the element it looks for.
inline constexpr int snapshot_element_limit = 1 << 20;
inline constexpr int snapshot_char_limit = 1 << 22;
// The bounds of one element's markup: elements, UTF-16 code units of the names,
// attributes and character data, and levels below the element.
inline constexpr int markup_element_limit = 1 << 17;
inline constexpr int markup_char_limit = 1 << 22;
inline constexpr int markup_depth_limit = 400;

// The element a scan of the body looks for: the first element of tag (ASCII case
// ignored) whose class, id or title is name, or else the position-th (1-based) element
// of that tag, as a scan of the tag's collection by name or position finds it. The walk
// that takes a snapshot stops once past it. An empty tag: no element; the walk goes on
// to the end of the body or the bound.
struct dom_scan_goal {
  std::u16string tag;
  std::u16string name;
  std::int32_t position = 0;
};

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
  std::vector<std::uint32_t> depths;
  // False when the walk ended before the body's last element. The page's count of the
  // body's elements then, and of the elements of counted_tag (empty: none counted).
  bool complete = true;
  std::int32_t body_elements = 0;
  std::u16string counted_tag;
  std::int32_t counted_tag_elements = 0;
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
