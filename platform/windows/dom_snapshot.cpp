/*
 * Turns a finished node tree into markup and into objects that answer by property and method name.
 * A caller starts at the document, reads its body as an element, and from there gets strings or
 * collections, whose item method leads back to elements. Every such object holds a shared
 * reference to the same snapshot beside its raw node pointers, so nodes outlive whichever object
 * is released first. The tree is only read here, which keeps those pointers valid. Markup is
 * written by two mutually recursive functions that append to one string.
 */
#include "platform/windows/dom_snapshot.h"

#include <array>
#include <cmath>

namespace talmeric {

namespace {

// Only a to z change; other characters pass through untouched, so matching does not depend on the
// locale.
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

// Text directly inside these elements is written as it stands: "a<b" stays "a<b" in a script but
// becomes "a&lt;b" in a paragraph.
bool holds_raw_text(std::u16string_view name) {
  return is_one_of(name, {u"script", u"style", u"xmp", u"iframe", u"noembed", u"noframes",
                          u"plaintext", u"noscript"});
}

// Ampersands and no-break spaces are escaped everywhere, quotes only in attributes, angle brackets
// only in text. So a"<b gives a&quot;<b as an attribute value and a"&lt;b as text.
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

// An empty value counts as needing quotes, so that id="" is written rather than a bare id= running
// into what follows.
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

void append_node(std::u16string& out, const dom_node& node, bool raw_text);

void append_children(std::u16string& out, const dom_node& element) {
  // Rawness comes from the immediate parent alone; an element nested inside a raw one decides
  // afresh for its own text.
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
    // Escaping comes before the quoting decision, which therefore sees the escaped text: a"b
    // becomes a&quot;b and is written without quotes, while a b is written as "a b".
    append_escaped(escaped, value, true);
    if (needs_quotes(escaped)) {
      out += u'"';
      out += escaped;
      out += u'"';
    } else {
      out += escaped;
    }
  }
  out += u'>';
  // Returning here also leaves out any children the node may hold, not just the end tag.
  if (is_void_element(node.name)) return;
  append_children(out, node);
  out += u"</";
  out += tag;
  out += u'>';
}

// Null means the attribute is absent, while an empty value gives a pointer to an empty string. The
// pointer leads into the node and lives only as long as the tree.
const std::u16string* attribute_of(const dom_node& element, std::u16string_view name) {
  for (const auto& [attribute, value] : element.attributes) {
    if (same_name(attribute, name)) return &value;
  }
  return nullptr;
}

std::u16string attribute_text(const dom_node& element, std::u16string_view name) {
  const std::u16string* value = attribute_of(element, name);
  return value != nullptr ? *value : std::u16string();
}

// Lists a parent before its children and leaves out the starting node: for a body holding DIV(P)
// and then A, the result is DIV, P, A.
void collect_descendant_elements(const dom_node& node, std::vector<const dom_node*>& out) {
  for (const dom_node& child : node.children) {
    if (child.type != dom_node::kind::element) continue;
    out.push_back(&child);
    collect_descendant_elements(child, out);
  }
}

using snapshot_ref = std::shared_ptr<const dom_snapshot>;

class snapshot_element;

// The node pointers own nothing; the snapshot reference held beside them keeps their targets
// alive.
class snapshot_collection final : public dispatch_object {
 public:
  snapshot_collection(snapshot_ref snapshot, std::vector<const dom_node*> elements)
      : snapshot_(std::move(snapshot)), elements_(std::move(elements)) {}

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    // Numbers travel as double in both directions; item likewise expects its index as one.
    if (same_name(name, u"length")) {
      result = static_cast<double>(elements_.size());
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }

  // Defined after snapshot_element, because item creates one and needs the complete type.
  HRESULT call_method(std::u16string_view name, std::span<const dispatch_value> arguments,
                      dispatch_value& result) override;

 private:
  snapshot_ref snapshot_;
  std::vector<const dom_node*> elements_;
};

class snapshot_element final : public dispatch_object {
 public:
  snapshot_element(snapshot_ref snapshot, const dom_node* element)
      : snapshot_(std::move(snapshot)), element_(element) {}

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    if (same_name(name, u"all")) {
      // Each read walks the whole subtree again and builds a new collection, so a caller looping
      // over it does better to keep the first result.
      std::vector<const dom_node*> all;
      collect_descendant_elements(*element_, all);
      result = std::make_shared<snapshot_collection>(snapshot_, std::move(all));
    } else if (same_name(name, u"className")) {
      result = attribute_text(*element_, u"class");
    } else if (same_name(name, u"id") || same_name(name, u"title")) {
      // The requested spelling can be passed on as it is, since attribute lookup ignores ASCII
      // case too. A missing attribute reads as an empty string.
      result = attribute_text(*element_, name);
    } else if (same_name(name, u"innerHTML")) {
      result = serialize_inner_html(*element_);
    } else if (same_name(name, u"outerHTML")) {
      result = serialize_outer_html(*element_);
    } else if (same_name(name, u"tagName")) {
      std::u16string tag;
      for (char16_t c : element_->name) tag += upper_ascii(c);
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
  const dom_node* element_;
};

HRESULT snapshot_collection::call_method(std::u16string_view name,
                                         std::span<const dispatch_value> arguments,
                                         dispatch_value& result) {
  if (same_name(name, u"tags")) {
    if (arguments.size() != 1) return DISP_E_BADPARAMCOUNT;
    const auto* tag = std::get_if<std::u16string>(&arguments[0]);
    if (tag == nullptr) return DISP_E_TYPEMISMATCH;
    std::vector<const dom_node*> matching;
    // Filtering keeps document order, and no match gives an empty collection rather than an error.
    for (const dom_node* element : elements_) {
      if (same_name(element->name, *tag)) matching.push_back(element);
    }
    result = std::make_shared<snapshot_collection>(snapshot_, std::move(matching));
    return S_OK;
  }
  if (same_name(name, u"item")) {
    // A second argument is accepted but has no effect on the result.
    if (arguments.empty() || arguments.size() > 2) return DISP_E_BADPARAMCOUNT;
    const dom_node* found = nullptr;
    if (const auto* index = std::get_if<double>(&arguments[0])) {
      // An index outside the collection gives no element (null), not an error.
      const double whole = std::trunc(*index);
      // Fractions are cut toward zero, so 2.9 selects element 2 and -0.5 selects element 0. The
      // checks must precede the cast, because converting NaN, an infinity or a negative whole
      // number to an unsigned index is undefined.
      if (std::isfinite(whole) && whole >= 0 && whole < static_cast<double>(elements_.size())) {
        found = elements_[static_cast<std::size_t>(whole)];
      }
    } else if (const auto* key = std::get_if<std::u16string>(&arguments[0])) {
      // By id or name, the first in document order.
      for (const dom_node* element : elements_) {
        const std::u16string* id = attribute_of(*element, u"id");
        const std::u16string* element_name = attribute_of(*element, u"name");
        // The values are compared exactly, case included, unlike the attribute names. One pass
        // tests both, so an earlier element matching by name wins over a later one matching by id.
        if ((id != nullptr && *id == *key) || (element_name != nullptr && *element_name == *key)) {
          found = element;
          break;
        }
      }
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    if (found != nullptr) {
      result = std::make_shared<snapshot_element>(snapshot_, found);
    } else {
      // Finding nothing is still a success: the caller receives S_OK with an empty value and must
      // check for it.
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
    if (snapshot_->body.has_value()) {
      // The element points into the snapshot's own body rather than a copy, and shares ownership
      // of the snapshot to keep it there.
      result = std::make_shared<snapshot_element>(snapshot_, &*snapshot_->body);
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
  // A text or comment node has no inner markup and yields an empty string.
  if (element.type == dom_node::kind::element) append_children(out, element);
  return out;
}

std::u16string serialize_outer_html(const dom_node& node) {
  std::u16string out;
  // The starting node's parent is unknown here, so a text node passed in directly is always
  // escaped.
  append_node(out, node, false);
  return out;
}

std::shared_ptr<dispatch_object> make_snapshot_document(
    std::shared_ptr<const dom_snapshot> snapshot) {
  // Refusing null here lets snapshot_document use its snapshot without testing it.
  if (snapshot == nullptr) return nullptr;
  return std::make_shared<snapshot_document>(std::move(snapshot));
}

}  // namespace talmeric
