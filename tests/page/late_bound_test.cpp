/*
 * Reads properties and calls methods of a recording object through the late-bound helpers and
 * checks how values cross between narrow texts in code page 936 and the object's wide texts,
 * numbers and objects. The fixture keeps the same object twice: as a typed pointer, to look at
 * what was recorded, and as the com_object that the helpers take. Failures are expected to come
 * back as the empty value of the requested kind, not as an error the caller must handle.
 */
#include "page/late_bound.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/gbk_literal.h"

namespace talmeric {
namespace {

// Answers fixed properties and records method calls.
class recording_object final : public dispatch_object {
 public:
  HRESULT get_property(std::u16string_view name, dispatch_value& result) override {
    if (name == u"text") {
      result = std::u16string(u"在线:12人");
    } else if (name == u"thai") {
      result = std::u16string(u"a\u0E01b");
    } else if (name == u"number") {
      result = 30.0;
    } else if (name == u"digits") {
      result = std::u16string(u"30");
    } else if (name == u"self") {
      // Locking the weak pointer hands out a new strong reference to this same object, so a caller
      // can compare the result with the object it asked.
      result = self.lock();
    } else if (name == u"null") {
      result = std::monostate{};
    } else if (name == u"汉字") {
      result = std::u16string(u"found");
    } else {
      return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  HRESULT call_method(std::u16string_view name, std::span<const dispatch_value> arguments,
                      dispatch_value& result) override {
    // Recorded before the "fail" check, so a failing call leaves its name and arguments behind as
    // well.
    last_method = name;
    last_arguments.assign(arguments.begin(), arguments.end());
    if (name == u"fail") return E_FAIL;
    result = self.lock();
    return S_OK;
  }
  // Weak on purpose: a strong pointer to itself would keep the object alive for good and add one
  // to the counts in the reference test.
  std::weak_ptr<recording_object> self;
  std::u16string last_method;
  std::vector<dispatch_value> last_arguments;
};

class LateBoundTest : public ::testing::Test {
 protected:
  // held is built from object, so object has to stay declared before it. The weak self pointer can
  // be set only once a shared_ptr owns the object.
  LateBoundTest() : object(std::make_shared<recording_object>()), held(object) {
    object->self = object;
  }
  std::shared_ptr<recording_object> object;
  com_object held;
};

TEST_F(LateBoundTest, TextsComeBackInCodePage936) {
  EXPECT_EQ(read_text_property(held, text("text")), "在线:12人"_gbk);
  // A character without a code page 936 form becomes "?".
  EXPECT_EQ(read_text_property(held, text("thai")), text("a?b"));
  // Names are converted from code page 936 as well.
  EXPECT_EQ(read_text_property(held, "汉字"_gbk), text("found"));
}

TEST_F(LateBoundTest, ValuesConvertBetweenKindsOnlyWhereTheyCan) {
  EXPECT_EQ(read_number_property(held, text("number")), 30.0);
  // A text made of digits is parsed: u"30" gives 30.0. The next check reads a text that does not
  // start with a number and gets 0.0, the same value as a failure.
  EXPECT_EQ(read_number_property(held, text("digits")), 30.0);
  EXPECT_EQ(read_number_property(held, text("text")), 0.0);
  EXPECT_EQ(read_text_property(held, text("number")), text("30"));
  EXPECT_TRUE(read_object_property(held, text("text")).empty());
  EXPECT_TRUE(read_object_property(held, text("null")).empty());
  EXPECT_EQ(read_object_property(held, text("self")), held);
}

TEST_F(LateBoundTest, FailuresGiveTheEmptyValueOfTheirKind) {
  com_object nothing;
  EXPECT_TRUE(read_object_property(nothing, text("self")).empty());
  EXPECT_EQ(read_text_property(nothing, text("text")), text());
  EXPECT_EQ(read_number_property(nothing, text("number")), 0.0);
  EXPECT_TRUE(invoke_object_method(nothing, text("tags"), {text("div")}).empty());
  EXPECT_EQ(read_text_property(held, text("unknown")), text());
  EXPECT_EQ(read_number_property(held, text("unknown")), 0.0);
  EXPECT_TRUE(invoke_object_method(held, text("fail"), {}).empty());
}

TEST_F(LateBoundTest, MethodArgumentsGoAsWideTextsAndFloats) {
  // The arguments mix both kinds, and the last one is a two-byte character in code page 936 that
  // has to arrive as one wide character.
  com_object result = invoke_object_method(held, text("item"), {text("div"), 3.0, "汉"_gbk});
  EXPECT_EQ(result, held);
  EXPECT_EQ(object->last_method, u"item");
  ASSERT_EQ(object->last_arguments.size(), 3u);
  EXPECT_EQ(std::get<std::u16string>(object->last_arguments[0]), u"div");
  EXPECT_EQ(std::get<double>(object->last_arguments[1]), 3.0);
  EXPECT_EQ(std::get<std::u16string>(object->last_arguments[2]), u"汉");
}

TEST_F(LateBoundTest, CopyAddsAReferenceAndClearReleasesIt) {
  // The fixture already holds several references, so the checks compare with this starting count
  // and not with a fixed number.
  const long before = object.use_count();
  com_object copy = copy_object(held);
  EXPECT_EQ(object.use_count(), before + 1);
  EXPECT_FALSE(is_empty_object(copy));
  clear_object(copy);
  EXPECT_TRUE(is_empty_object(copy));
  EXPECT_EQ(object.use_count(), before);
  clear_object(copy);  // nothing happens to an empty one
  EXPECT_TRUE(copy_object(copy).empty());
}

}  // namespace
}  // namespace talmeric
