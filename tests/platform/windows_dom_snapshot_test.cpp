// The snapshot's markup rules and its answer's parsing, without the engine.
#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/linux/windows/document_window.h"
#include "platform/linux/windows/dom_snapshot.h"

namespace talmeric {
namespace {

TEST(DomSnapshot, StyleIsWrittenAsTheOriginalBrowserWritesIt) {
  struct style_case {
    std::u16string written;
    std::u16string read_back;
  };
  const style_case cases[] = {
      {u"color:yellow", u"COLOR: yellow"},
      {u"COLOR: yellow", u"COLOR: yellow"},
      {u" color : yellow ; font-weight:bold;", u"COLOR: yellow; FONT-WEIGHT: bold"},
      {u"background:url(\"a;b.png\") no-repeat;margin:0",
       u"BACKGROUND: url(\"a;b.png\") no-repeat; "
       u"MARGIN: 0"},
      {u"font-family:'a;b'", u"FONT-FAMILY: 'a;b'"},
      {u"color:Red !important", u"COLOR: Red !important"},
      {u"", u""},
      {u";;no colon;:bare", u""},
  };
  for (const style_case& c : cases) {
    EXPECT_EQ(normalize_style(c.written), c.read_back);
  }

  dom_node label{dom_node::kind::element,
                 u"label",
                 {{u"style", u"color:yellow"}, {u"id", u"zxrsts"}},
                 u"",
                 {dom_node{dom_node::kind::text, u"", {}, u"37", {}}}};
  dom_node div{dom_node::kind::element, u"div", {}, u"", {label}};
  EXPECT_EQ(serialize_inner_html(div), u"<LABEL style=\"COLOR: yellow\" id=zxrsts>37</LABEL>");
}

TEST(DomSnapshot, AnswerParsesOnlyWhenItHoldsTogether) {
  const auto parsed = snapshot_from_json(
      R"({"b":true,"g":["DIV","SPAN"],"t":[0,1,0],"d":[1,2,1],"n":[[2,"25","","",""]]})");
  ASSERT_NE(parsed, nullptr);
  EXPECT_TRUE(parsed->has_body);
  EXPECT_EQ(parsed->tags.size(), 3u);
  ASSERT_EQ(parsed->names.size(), 1u);
  EXPECT_EQ(parsed->names[0].class_name, u"25");

  const char* const broken[] = {
      "",
      "[]",
      R"({"body":null})",
      R"({"b":true,"g":["DIV"],"t":[1],"d":[1],"n":[]})",                 // tag out of range
      R"({"b":true,"g":["DIV"],"t":[0],"d":[2],"n":[]})",                 // deeper than possible
      R"({"b":true,"g":["DIV"],"t":[0,0],"d":[1],"n":[]})",               // lists of two lengths
      R"({"b":true,"g":["DIV"],"t":[0],"d":[1],"n":[[1,"","","",""]]})",  // no such element
  };
  for (const char* json : broken) EXPECT_EQ(snapshot_from_json(QByteArray(json)), nullptr) << json;
  // Found by fuzz_page_snapshot: a page count of the goal's tag below the elements of
  // that tag walked already read as tags("div").length 0 beside two DIV elements. The
  // count is raised to what was walked.
  const auto undercounted = snapshot_from_json(
      R"({"b":true,"g":["div","p"],"t":[0,1,0],"d":[1,1,2],"n":[],"e":[214,0]})", u"DIV");
  ASSERT_NE(undercounted, nullptr);
  EXPECT_EQ(undercounted->counted_tag_elements, 2);
  const auto counted = snapshot_from_json(
      R"({"b":true,"g":["div","p"],"t":[0,1,0],"d":[1,1,2],"n":[],"e":[214,9]})", u"div");
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(counted->counted_tag_elements, 9);

  const auto empty = snapshot_from_json(R"({"b":false})");
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->has_body);
}

}  // namespace
}  // namespace talmeric
