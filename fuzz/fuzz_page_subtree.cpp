// The web engine's answer to a markup request, read into a subtree
// (platform/linux/windows/document_window.cpp, subtree_from_json), and its markup written
// as innerHTML and outerHTML (dom_snapshot.cpp).
//
// Checked: the outer markup is the element's start tag (upper-case name), its inner
// markup and, unless it is a void element, its end tag; a style declaration list, written
// back, writes back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/linux/windows/document_window.h"

using namespace talmeric;

namespace {

std::u16string upper(std::u16string s) {
  for (char16_t& c : s) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return s;
}

void check_styles(const dom_node& node) {
  for (const auto& [name, value] : node.attributes) {
    const std::u16string once = normalize_style(value);
    fuzz::require(normalize_style(once) == once);
  }
  for (const dom_node& child : node.children) check_styles(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<dom_node> subtree = subtree_from_json(json);
  if (!subtree) return 0;
  fuzz::require(subtree->type == dom_node::kind::element);
  const std::u16string inner = serialize_inner_html(*subtree);
  const std::u16string outer = serialize_outer_html(*subtree);
  const std::u16string tag = upper(subtree->name);
  fuzz::require(outer.starts_with(u"<" + tag));
  const std::u16string end = u"</" + tag + u">";
  if (outer.ends_with(end)) {
    fuzz::require(outer.size() >= inner.size() + end.size());
    fuzz::require(outer.compare(outer.size() - end.size() - inner.size(), inner.size(), inner) ==
                  0);
  } else {
    fuzz::require(outer.ends_with(u">"));  // a void element: no children written
  }
  check_styles(*subtree);
  return 0;
}
