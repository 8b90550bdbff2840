// A small in-memory document answering the late-bound names the page helper uses:
// document "body"; element "all", "className", "id", "title", "innerHTML";
// collection "length", "tags", "item". Counts the properties read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"

namespace talmeric::testing {

struct fake_element_data {
  // Compared exactly by "tags", so asking for "DIV" does not find the default "div".
  std::u16string tag = u"div";
  std::map<std::u16string, std::u16string> properties;  // className, id, title, innerHTML
};

class fake_collection;

// One class plays both the body and the ordinary elements; index_ tells them apart. The list is
// shared, so an element keeps its data after the collection it came from is gone.
class fake_element final : public dispatch_object {
 public:
  fake_element(std::shared_ptr<const std::vector<fake_element_data>> all, std::size_t index,
               int* reads)
      : all_(std::move(all)), index_(index), reads_(reads) {}

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override;
  HRESULT call_method(std::u16string_view, std::span<const dispatch_value>,
                      dispatch_value&) override {
    return DISP_E_UNKNOWNNAME;
  }

 private:
  std::shared_ptr<const std::vector<fake_element_data>> all_;
  std::size_t index_;  // index_ == size(): the body
  // Points at the counter inside fake_document when reached through one, so that document must
  // outlive the elements and collections handed out. Null turns counting off.
  int* reads_;
};

// Members are positions in all_, not copies of elements. For the tags div, span, div the call
// tags("div") gives members 0 and 2, and item(1) on that result gives element 2.
class fake_collection final : public dispatch_object {
 public:
  fake_collection(std::shared_ptr<const std::vector<fake_element_data>> all,
                  std::vector<std::size_t> members, int* reads)
      : all_(std::move(all)), members_(std::move(members)), reads_(reads) {}

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    if (name != u"length") return DISP_E_UNKNOWNNAME;
    result = static_cast<double>(members_.size());
    return S_OK;
  }

  HRESULT call_method(std::u16string_view name, std::span<const dispatch_value> arguments,
                      dispatch_value& result) override {
    if (name == u"tags" && arguments.size() == 1) {
      const auto* tag = std::get_if<std::u16string>(&arguments[0]);
      if (tag == nullptr) return DISP_E_TYPEMISMATCH;
      std::vector<std::size_t> matching;
      for (std::size_t i : members_) {
        if ((*all_)[i].tag == *tag) matching.push_back(i);
      }
      result = std::make_shared<fake_collection>(all_, std::move(matching), reads_);
      return S_OK;
    }
    if (name == u"item" && arguments.size() == 1) {
      const auto* index = std::get_if<double>(&arguments[0]);
      if (index == nullptr) return DISP_E_TYPEMISMATCH;
      // An index out of range succeeds with an empty value, so the caller has to look at the
      // result as well as the HRESULT. A fraction is cut off: with 3 members, 1.5 gives member 1.
      if (*index < 0 || *index >= static_cast<double>(members_.size())) {
        result = std::monostate{};
      } else {
        result = std::make_shared<fake_element>(all_, members_[static_cast<std::size_t>(*index)],
                                                reads_);
      }
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }

 private:
  std::shared_ptr<const std::vector<fake_element_data>> all_;
  std::vector<std::size_t> members_;
  int* reads_;
};

// Defined after fake_collection because the body creates one, which needs the complete type;
// inline lets several sources include the header.
inline HRESULT fake_element::get_property(std::u16string_view name, dispatch_value& result) {
  // The body sits one past the last element and answers only "all". With no elements it has index
  // 0, and its "all" has length 0.
  if (index_ == all_->size()) {
    if (name != u"all") return DISP_E_UNKNOWNNAME;
    std::vector<std::size_t> every(all_->size());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    result = std::make_shared<fake_collection>(all_, std::move(every), reads_);
    return S_OK;
  }
  const auto& properties = (*all_)[index_].properties;
  if (name != u"className" && name != u"id" && name != u"title" && name != u"innerHTML") {
    return DISP_E_UNKNOWNNAME;
  }
  // Counted before the lookup, so reading a property that is not set counts too. Reading
  // className, id and title of one element adds 3.
  if (reads_ != nullptr && name != u"innerHTML") ++*reads_;
  auto found = properties.find(std::u16string(name));
  // A known but unset property reads as an empty string, not as an error.
  result = found != properties.end() ? found->second : std::u16string();
  return S_OK;
}

class fake_document final : public dispatch_object {
 public:
  // Without elements the document has no body (still loading).
  explicit fake_document(std::vector<fake_element_data> elements, bool has_body = true)
      : all_(std::make_shared<const std::vector<fake_element_data>>(std::move(elements))),
        has_body_(has_body) {}

  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    if (name != u"body") return DISP_E_UNKNOWNNAME;
    // The flag alone decides: an empty element list with the flag set still gives a body.
    if (has_body_) {
      result = std::make_shared<fake_element>(all_, all_->size(), &reads);
    } else {
      result = std::monostate{};
    }
    return S_OK;
  }
  HRESULT call_method(std::u16string_view, std::span<const dispatch_value>,
                      dispatch_value&) override {
    return DISP_E_UNKNOWNNAME;
  }

  // Name properties (className, id, title) read so far.
  int reads = 0;

 private:
  std::shared_ptr<const std::vector<fake_element_data>> all_;
  bool has_body_;
};

// n DIVs whose innerHTML is "div k" (k = 1..n).
inline std::vector<fake_element_data> numbered_divs(int n) {
  std::vector<fake_element_data> divs;
  for (int k = 1; k <= n; ++k) {
    fake_element_data div;
    std::string label = "div " + std::to_string(k);
    // Widening each char to one UTF-16 unit is enough because the label is plain ASCII.
    div.properties[u"innerHTML"] = std::u16string(label.begin(), label.end());
    divs.push_back(div);
  }
  return divs;
}

}  // namespace talmeric::testing
