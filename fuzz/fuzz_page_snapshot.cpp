// The web engine's answer to a snapshot request, read into a snapshot
// (platform/linux/windows/document_window.cpp, snapshot_from_json), and the document
// objects a scan of the page reads over it (dom_snapshot.cpp).
//
// Checked: a snapshot the reader accepts holds together (tags within the tag names, the
// first element at depth 1 and each at most one level below the one before, names in
// element order within the elements, the page's counts no less than what was walked);
// the body's "all" and its "tags" and "item" answer for the elements exactly as the
// snapshot holds them, and past its end only what the page counted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/linux/windows/document_window.h"

using namespace talmeric;

namespace {

std::shared_ptr<dispatch_object> object_of(const dispatch_value& value) {
  const auto* object = std::get_if<std::shared_ptr<dispatch_object>>(&value);
  return object != nullptr ? *object : nullptr;
}

dispatch_value get(const std::shared_ptr<dispatch_object>& object, const char16_t* name) {
  dispatch_value value;
  const HRESULT hr = object->get_property(name, value);
  if (hr != S_OK) return std::monostate{};
  return value;
}

std::u16string upper(std::u16string s) {
  for (char16_t& c : s) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return s;
}

void check_snapshot(const dom_snapshot& s) {
  fuzz::require(s.tags.size() == s.depths.size());
  std::uint32_t previous = 0;
  for (std::size_t k = 0; k < s.tags.size(); ++k) {
    fuzz::require(s.tags[k] < s.tag_names.size());
    fuzz::require(s.depths[k] >= 1 && s.depths[k] <= previous + 1);
    previous = s.depths[k];
  }
  std::int32_t last = -1;
  for (const dom_element_names& names : s.names) {
    fuzz::require(names.element > last && names.element < static_cast<std::int32_t>(s.tags.size()));
    last = names.element;
  }
  if (!s.complete) {
    fuzz::require(s.body_elements >= static_cast<std::int32_t>(s.tags.size()));
    fuzz::require(s.counted_tag_elements >= 0 && s.counted_tag_elements <= s.body_elements);
  }
}

void check_document(const std::shared_ptr<const dom_snapshot>& s) {
  const std::shared_ptr<dispatch_object> document = make_snapshot_document(s);
  fuzz::require(document != nullptr);
  const std::shared_ptr<dispatch_object> body = object_of(get(document, u"body"));
  fuzz::require((body != nullptr) == s->has_body);
  if (!body) return;
  fuzz::require(get(body, u"tagName") == dispatch_value(std::u16string(u"BODY")));
  const std::shared_ptr<dispatch_object> all = object_of(get(body, u"ALL"));
  fuzz::require(all != nullptr);
  const dispatch_value length = get(all, u"length");
  const double expected = s->complete ? static_cast<double>(s->tags.size()) : s->body_elements;
  fuzz::require(length == dispatch_value(expected));

  const std::size_t shown = std::min<std::size_t>(s->tags.size(), 64);
  for (std::size_t k = 0; k <= shown; ++k) {
    dispatch_value item;
    const dispatch_value index = static_cast<double>(k);
    fuzz::require(all->call_method(u"item", std::span(&index, 1), item) == S_OK);
    const std::shared_ptr<dispatch_object> element = object_of(item);
    if (k == s->tags.size()) {
      fuzz::require(element == nullptr);
      break;
    }
    fuzz::require(element != nullptr);
    fuzz::require(get(element, u"tagName") == dispatch_value(upper(s->tag_names[s->tags[k]])));
    // Its own "all": the elements after it that lie deeper, up to the first that does not.
    const std::shared_ptr<dispatch_object> below = object_of(get(element, u"all"));
    fuzz::require(below != nullptr);
    std::size_t deeper = 0;
    bool ended = false;
    for (std::size_t j = k + 1; j < s->tags.size(); ++j, ++deeper) {
      if (s->depths[j] <= s->depths[k]) {
        ended = true;
        break;
      }
    }
    const dispatch_value below_length = get(below, u"length");
    if (ended || s->complete) {
      fuzz::require(below_length == dispatch_value(static_cast<double>(deeper)));
    }
    fuzz::require(std::holds_alternative<std::u16string>(get(element, u"className")));
    fuzz::require(element->get_property(u"innerHTML", item) == E_FAIL);  // no page to read
  }

  // A tag's collection: its elements among the body's.
  for (const std::u16string& tag : {std::u16string(u"div"), s->counted_tag}) {
    dispatch_value found;
    const dispatch_value argument = tag;
    fuzz::require(all->call_method(u"tags", std::span(&argument, 1), found) == S_OK);
    const std::shared_ptr<dispatch_object> of_tag = object_of(found);
    fuzz::require(of_tag != nullptr);
    std::size_t count = 0;
    for (std::uint32_t t : s->tags) count += upper(s->tag_names[t]) == upper(tag) ? 1 : 0;
    const dispatch_value tag_length = get(of_tag, u"length");
    if (s->complete) fuzz::require(tag_length == dispatch_value(static_cast<double>(count)));
    if (const double* n = std::get_if<double>(&tag_length)) fuzz::require(*n >= count);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::shared_ptr<dom_snapshot> snapshot = snapshot_from_json(json, u"div");
  if (!snapshot) return 0;
  check_snapshot(*snapshot);
  check_document(snapshot);
  return 0;
}
