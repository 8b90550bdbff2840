/*
 * Answers late-bound property and method calls from a stored page snapshot, and writes element
 * subtrees as markup. A caller starts from make_snapshot_document and goes from body to all, then
 * tags, then item; each step makes a new object that shares the same const snapshot through a
 * shared_ptr, so an element outlives the document it was reached from. Only innerHTML and
 * outerHTML go beyond the stored lists: they call read_subtree and hand the dom_node they get to
 * the serializers. The code relies on tags and depths being parallel and names being sorted by
 * element before the snapshot is wrapped, and checks neither.
 */
#include "platform/linux/windows/dom_snapshot.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace talmeric {

namespace {

// Changes only a to z, so other letters compare and print as they stand, whatever the locale.
char16_t upper_ascii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  }
  return true;
}

bool is_one_of(std::u16string_view name, std::initializer_list<std::u16string_view> names) {
  for (std::u16string_view candidate : names) {
    if (same_name(name, candidate)) return true;
  }
  return false;
}

bool is_void_element(std::u16string_view name) {
  return is_one_of(
      name, {u"area", u"base", u"basefont", u"bgsound", u"br", u"col", u"embed", u"frame", u"hr",
             u"img", u"input", u"keygen", u"link", u"meta", u"param", u"source", u"track", u"wbr"});
}

bool holds_raw_text(std::u16string_view name) {
  return is_one_of(name, {u"script", u"style", u"xmp", u"iframe", u"noembed", u"noframes",
                          u"plaintext", u"noscript"});
}

// & and the no-break space are escaped everywhere, the double quote only in attributes, < and >
// only in text. So a<b "c" becomes a&lt;b "c" as text and a<b &quot;c&quot; as an attribute value.
void append_escaped(std::u16string& out, std::u16string_view data, bool in_attribute) {
  for (char16_t c : data) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'\u00A0':
        out += u"&nbsp;";
        break;
      case u'"':
        if (in_attribute) {
          out += u"&quot;";
        } else {
          out += c;
        }
        break;
      case u'<':
        if (in_attribute) {
          out += c;
        } else {
          out += u"&lt;";
        }
        break;
      case u'>':
        if (in_attribute) {
          out += c;
        } else {
          out += u"&gt;";
        }
        break;
      default:
        out += c;
    }
  }
}

bool needs_quotes(std::u16string_view value) {
  if (value.empty()) return true;
  for (char16_t c : value) {
    switch (c) {
      case u' ':
      case u'\t':
      case u'\n':
      case u'\r':
      case u'\f':
      case u'"':
      case u'\'':
      case u'=':
      case u'<':
      case u'>':
      case u'`':
        return true;
      default:
        break;
    }
  }
  return false;
}

bool is_css_space(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

std::u16string_view trim_css(std::u16string_view s) {
  while (!s.empty() && is_css_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_css_space(s.back())) s.remove_suffix(1);
  return s;
}

// The declarations of a style text, split at the semicolons that stand outside quotes,
// parentheses and brackets.
std::vector<std::u16string_view> style_declarations(std::u16string_view style) {
  // The pieces are views into style, so the text passed in must outlive them. For
  // background:url(a;b);color:red the first semicolon stands at nesting 1 and is passed over,
  // which gives two pieces.
  std::vector<std::u16string_view> declarations;
  std::size_t begin = 0;
  int nesting = 0;
  char16_t quote = 0;
  for (std::size_t i = 0; i < style.size(); ++i) {
    const char16_t c = style[i];
    if (quote != 0) {
      if (c == u'\\') {
        // Skips the character after the backslash, so that an escaped quote does not end the
        // quoted string.
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'(' || c == u'[') {
      ++nesting;
    } else if ((c == u')' || c == u']') && nesting > 0) {
      // Round and square brackets share one count. A stray closing one is ignored at 0; a negative
      // count would keep every later semicolon from matching nesting == 0.
      --nesting;
    } else if (c == u';' && nesting == 0) {
      declarations.push_back(style.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  // The last declaration may lack its semicolon. After a trailing semicolon begin equals the size,
  // and no empty piece is added.
  if (begin < style.size()) declarations.push_back(style.substr(begin));
  return declarations;
}

// Declared ahead because append_node and append_children call each other, one pair of calls for
// each level of the tree.
void append_node(std::u16string& out, const dom_node& node, bool raw_text);

void append_children(std::u16string& out, const dom_node& element) {
  // The raw flag reaches only the element's direct text children. A nested element ignores it and
  // decides for its own children by its own name.
  const bool raw = holds_raw_text(element.name);
  for (const dom_node& child : element.children) append_node(out, child, raw);
}

void append_node(std::u16string& out, const dom_node& node, bool raw_text) {
  switch (node.type) {
    case dom_node::kind::text:
      if (raw_text) {
        out += node.data;
      } else {
        append_escaped(out, node.data, false);
      }
      return;
    case dom_node::kind::comment:
      out += u"<!--";
      out += node.data;
      out += u"-->";
      return;
    case dom_node::kind::element:
      break;
  }
  std::u16string tag;
  for (char16_t c : node.name) tag += upper_ascii(c);
  out += u'<';
  out += tag;
  for (const auto& [name, value] : node.attributes) {
    out += u' ';
    out += name;
    out += u'=';
    std::u16string escaped;
    // The style is normalized before it is escaped: the semicolon that ends an entity such as
    // &quot; would otherwise be taken as the end of a declaration.
    append_escaped(escaped, same_name(name, u"style") ? normalize_style(value) : value, true);
    // Tested on the escaped text, the one written out: main stays bare, while a b gets quotes. A
    // normalized style is either empty or holds the space after its colon, so it is quoted in both
    // cases.
    if (needs_quotes(escaped)) {
      out += u'"';
      out += escaped;
      out += u'"';
    } else {
      out += escaped;
    }
  }
  out += u'>';
  // Returns before the children as well as the end tag, so any child nodes held by a void element
  // are not written.
  if (is_void_element(node.name)) return;
  append_children(out, node);
  out += u"</";
  out += tag;
  out += u'>';
}

using snapshot_ref = std::shared_ptr<const dom_snapshot>;

// The body is element -1: depth 0, ahead of every element.
constexpr std::int32_t body_index = -1;

std::int32_t element_count(const dom_snapshot& snapshot) {
  return static_cast<std::int32_t>(snapshot.tags.size());
}

// The body has no entry in depths, so -1 must be caught before the cast, which would turn it into
// a huge index.
std::uint32_t depth_of(const dom_snapshot& snapshot, std::int32_t element) {
  return element == body_index ? 0 : snapshot.depths[static_cast<std::size_t>(element)];
}

// A binary search, which needs names sorted by element. With entries for 2 and 5, a search for 4
// stops at 5, and the equality check turns that into nullptr. The pointer points into the snapshot
// and is valid only as long as it is.
const dom_element_names* names_of(const dom_snapshot& snapshot, std::int32_t element) {
  auto found = std::lower_bound(
      snapshot.names.begin(), snapshot.names.end(), element,
      [](const dom_element_names& entry, std::int32_t wanted) { return entry.element < wanted; });
  return found != snapshot.names.end() && found->element == element ? &*found : nullptr;
}

// A collection of elements in document order. When the snapshot ends before the body's
// last element, a collection may reach past its end: it holds its first elements only,
// and its length is the page's count where the page counted it, else unknown (reading
// it fails).
class snapshot_collection final : public dispatch_object {
 public:
  // elements must be in ascending order, since item counts positions in it and takes the first
  // match by id or name. body_all marks the body's own all collection, the one the page's count of
  // a tag applies to.
  snapshot_collection(snapshot_ref snapshot, std::vector<std::int32_t> elements,
                      std::optional<std::int32_t> length, bool body_all)
      : snapshot_(std::move(snapshot)),
        elements_(std::move(elements)),
        length_(length),
        body_all_(body_all) {}

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    if (same_name(name, u"length")) {
      if (!length_.has_value()) return E_FAIL;
      // Numbers cross this interface as double; item takes its index in the same form.
      result = static_cast<double>(*length_);
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT call_method(std::u16string_view name, std::span<const dispatch_value> arguments,
                      dispatch_value& result) override;

 private:
  // True when the known length equals the number of elements held, so that a count made over
  // elements_ is exact.
  bool whole() const {
    return length_.has_value() && *length_ == static_cast<std::int32_t>(elements_.size());
  }

  snapshot_ref snapshot_;
  std::vector<std::int32_t> elements_;
  std::optional<std::int32_t> length_;
  bool body_all_;
};

// An element is just an index into the shared snapshot, or -1 for the body, so creating one copies
// no page data.
class snapshot_element final : public dispatch_object {
 public:
  snapshot_element(snapshot_ref snapshot, std::int32_t element)
      : snapshot_(std::move(snapshot)), element_(element) {}

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    const dom_snapshot& snapshot = *snapshot_;
    if (same_name(name, u"all")) {
      // The descendants: the elements that follow, deeper than this one, up to the
      // first that is not.
      const std::uint32_t depth = depth_of(snapshot, element_);
      // With depths 1, 2, 2, 1, element 0 collects 1 and 2 and stops at 3, whose depth is not
      // greater than its own. For the body the loop starts at 0 and, as depths start at 1, runs to
      // the end of the snapshot.
      std::vector<std::int32_t> all;
      bool ended = false;
      for (std::int32_t k = element_ + 1; k < element_count(snapshot); ++k) {
        if (snapshot.depths[static_cast<std::size_t>(k)] <= depth) {
          ended = true;
          break;
        }
        all.push_back(k);
      }
      std::optional<std::int32_t> length;
      // Meeting an element outside the subtree proves the subtree was held in full, even in a
      // snapshot that ended early. Without that proof only the body has a length to give, the
      // page's own count; for other elements it stays unknown.
      if (ended || snapshot.complete) {
        length = static_cast<std::int32_t>(all.size());
      } else if (element_ == body_index) {
        length = snapshot.body_elements;
      }
      result = std::make_shared<snapshot_collection>(snapshot_, std::move(all), length,
                                                     element_ == body_index);
    } else if (same_name(name, u"className") || same_name(name, u"id") ||
               same_name(name, u"title")) {
      const dom_element_names* names =
          element_ == body_index ? nullptr : names_of(snapshot, element_);
      // An element without an entry, like the body, reads as an empty string, not as an error.
      if (names == nullptr) {
        result = std::u16string();
      } else if (same_name(name, u"className")) {
        result = names->class_name;
      } else {
        result = same_name(name, u"id") ? names->id : names->title;
      }
    } else if (same_name(name, u"innerHTML") || same_name(name, u"outerHTML")) {
      std::optional<dom_node> subtree;
      // Each read asks the page again, as nothing is cached here. An unset reader and a page that
      // no longer answers both end in E_FAIL, while the other properties still answer from the
      // snapshot.
      if (snapshot.read_subtree) subtree = snapshot.read_subtree(element_);
      if (!subtree.has_value()) return E_FAIL;
      result = same_name(name, u"innerHTML") ? serialize_inner_html(*subtree)
                                             : serialize_outer_html(*subtree);
    } else if (same_name(name, u"tagName")) {
      std::u16string tag;
      // One branch is a temporary, so the whole expression yields a copy, and the reference keeps
      // it alive to the end of the block.
      const std::u16string& held =
          element_ == body_index
              ? std::u16string(u"BODY")
              : snapshot.tag_names[snapshot.tags[static_cast<std::size_t>(element_)]];
      for (char16_t c : held) tag += upper_ascii(c);
      result = std::move(tag);
    } else {
      return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }

  HRESULT call_method(std::u16string_view, std::span<const dispatch_value>,
                      dispatch_value&) override {
    return DISP_E_UNKNOWNNAME;
  }

 private:
  snapshot_ref snapshot_;
  std::int32_t element_;
};

// Defined outside the class because item creates a snapshot_element, which is declared only after
// the collection.
HRESULT snapshot_collection::call_method(std::u16string_view name,
                                         std::span<const dispatch_value> arguments,
                                         dispatch_value& result) {
  const dom_snapshot& snapshot = *snapshot_;
  if (same_name(name, u"tags")) {
    if (arguments.size() != 1) return DISP_E_BADPARAMCOUNT;
    const auto* tag = std::get_if<std::u16string>(&arguments[0]);
    if (tag == nullptr) return DISP_E_TYPEMISMATCH;
    // Compares the wanted tag once with each distinct tag name, then looks up a flag for each
    // element. Should tag_names hold both td and TD, both are flagged.
    std::vector<bool> wanted_tag(snapshot.tag_names.size());
    for (std::size_t k = 0; k < wanted_tag.size(); ++k) {
      wanted_tag[k] = same_name(snapshot.tag_names[k], *tag);
    }
    std::vector<std::int32_t> matching;
    for (std::int32_t element : elements_) {
      if (wanted_tag[snapshot.tags[static_cast<std::size_t>(element)]]) matching.push_back(element);
    }
    std::optional<std::int32_t> length;
    // A whole collection gives an exact count of matches. Otherwise the page's count serves, but
    // only for the body's all and the counted tag: with 3 of 10 cells held, length is 10 and
    // item(5) gives null.
    if (whole()) {
      length = static_cast<std::int32_t>(matching.size());
    } else if (body_all_ && !snapshot.counted_tag.empty() &&
               same_name(snapshot.counted_tag, *tag)) {
      length = snapshot.counted_tag_elements;
    }
    // body_all is false here, so a further tags call on this partial result cannot take the count
    // made for the whole body.
    result = std::make_shared<snapshot_collection>(snapshot_, std::move(matching), length, false);
    return S_OK;
  }
  if (same_name(name, u"item")) {
    // A second argument is accepted but not read.
    if (arguments.empty() || arguments.size() > 2) return DISP_E_BADPARAMCOUNT;
    std::optional<std::int32_t> found;
    if (const auto* index = std::get_if<double>(&arguments[0])) {
      // An index outside the collection, or past the end of the snapshot, gives no
      // element (null), not an error.
      const double whole = std::trunc(*index);
      if (std::isfinite(whole) && whole >= 0 && whole < static_cast<double>(elements_.size())) {
        found = elements_[static_cast<std::size_t>(whole)];
      }
    } else if (const auto* key = std::get_if<std::u16string>(&arguments[0])) {
      // By id or name, the first in document order.
      for (std::int32_t element : elements_) {
        const dom_element_names* names = names_of(snapshot, element);
        // Unlike property and tag names, ids and names are compared with case. An entry may exist
        // for its class alone, with an empty id and name, so an empty key would match it without
        // the check.
        if (names != nullptr && !key->empty() && (names->id == *key || names->name == *key)) {
          found = element;
          break;
        }
      }
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    if (found.has_value()) {
      result = std::make_shared<snapshot_element>(snapshot_, *found);
    } else {
      result = std::monostate{};
    }
    return S_OK;
  }
  return DISP_E_UNKNOWNNAME;
}

class snapshot_document final : public dispatch_object {
 public:
  explicit snapshot_document(snapshot_ref snapshot) : snapshot_(std::move(snapshot)) {}

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    if (!same_name(name, u"body")) return DISP_E_UNKNOWNNAME;
    // A document without a body answers null with S_OK, so a caller must test the value and not
    // just the result code.
    if (snapshot_->has_body) {
      result = std::make_shared<snapshot_element>(snapshot_, body_index);
    } else {
      result = std::monostate{};
    }
    return S_OK;
  }

  HRESULT call_method(std::u16string_view, std::span<const dispatch_value>,
                      dispatch_value&) override {
    return DISP_E_UNKNOWNNAME;
  }

 private:
  snapshot_ref snapshot_;
};

}  // namespace

std::u16string serialize_inner_html(const dom_node& element) {
  std::u16string out;
  // A text or comment node has no inner markup and gives an empty string.
  if (element.type == dom_node::kind::element) append_children(out, element);
  return out;
}

std::u16string serialize_outer_html(const dom_node& node) {
  std::u16string out;
  // Starts with raw_text off, since the parent is not known here: a text node passed in directly
  // is escaped.
  append_node(out, node, false);
  return out;
}

// Turns color:red;;width: 5px into COLOR: red; WIDTH: 5px. Pieces with no colon or no property
// name are dropped, while an empty value is kept.
std::u16string normalize_style(std::u16string_view style) {
  std::u16string out;
  for (std::u16string_view declaration : style_declarations(style)) {
    // Splits at the first colon only, so later ones, as in a URL, stay in the value.
    const std::size_t colon = declaration.find(u':');
    if (colon == std::u16string_view::npos) continue;
    const std::u16string_view property = trim_css(declaration.substr(0, colon));
    const std::u16string_view value = trim_css(declaration.substr(colon + 1));
    if (property.empty()) continue;
    if (!out.empty()) out += u"; ";
    for (char16_t c : property) out += upper_ascii(c);
    out += u": ";
    out += value;
  }
  return out;
}

std::shared_ptr<dispatch_object> make_snapshot_document(
    std::shared_ptr<const dom_snapshot> snapshot) {
  // The objects use their snapshot without a null check, so a missing one is turned away here and
  // the caller gets no document.
  if (snapshot == nullptr) return nullptr;
  return std::make_shared<snapshot_document>(std::move(snapshot));
}

}  // namespace talmeric
