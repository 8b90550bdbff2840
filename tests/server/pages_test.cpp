/*
 * Checks the texts the service answers with, reading the pages back through the helpers in
 * page_reading. The count page is read by its markers, and the presence page both by its markers
 * and by the position of its DIV. The one-number JSON answer and the rule for valid counter ids
 * are checked directly.
 */
#include "server/pages.h"

#include <gtest/gtest.h>

#include "tests/server/page_reading.h"
#include "text/gbk_literal.h"

namespace talmeric::service {
namespace {

using namespace talmeric::literals;
using testing::between;
using testing::div_elements;

TEST(count_page, each_count_follows_its_marker_and_ends_at_the_next_ampersand) {
  const std::string page = count_page({12, 3456});
  EXPECT_EQ(between(page, "今天访问："_gbk.bytes(), "&"), "12");
  EXPECT_EQ(between(page, "累计访问："_gbk.bytes(), "&"), "3456");
  // The full-width colon is GBK A3 BA.
  EXPECT_NE(page.find("\xa3\xba"), std::string::npos);
  EXPECT_EQ(page.find('\0'), std::string::npos);
}

TEST(count_page, large_counts_are_plain_digits) {
  // The total is above what 32 bits hold, so a narrower type on the way would change it.
  const std::string page = count_page({0, 9876543210});
  EXPECT_EQ(between(page, "今天访问："_gbk.bytes(), "&"), "0");
  EXPECT_EQ(between(page, "累计访问："_gbk.bytes(), "&"), "9876543210");
}

TEST(presence_page, the_25th_div_holds_the_count_and_no_earlier_div_is_named_25) {
  for (std::size_t online : {0u, 1u, 37u, 100000u}) {
    const std::string page = presence_page(online);
    const auto divs = div_elements(page);
    ASSERT_GE(divs.size(), 25u);
    // A reader that looks for a DIV named "25" first must not stop at an earlier one; with none
    // there, it comes to the 25th, index 24.
    for (std::size_t i = 0; i < 24; ++i) {
      EXPECT_NE(divs[i].class_name, "25");
      EXPECT_NE(divs[i].id, "25");
      EXPECT_NE(divs[i].title, "25");
      EXPECT_EQ(divs[i].inner_html.find("zxrsts"), std::string::npos);
    }
    EXPECT_EQ(divs[24].inner_html, testing::online_start_marker() + std::to_string(online) +
                                       testing::online_end_marker());
    EXPECT_EQ(between(page, testing::online_start_marker(), testing::online_end_marker()),
              std::to_string(online));
  }
}

TEST(presence_page, declares_its_code_page) {
  const std::string page = presence_page(3);
  EXPECT_NE(page.find("charset=GBK"), std::string::npos);
  EXPECT_NE(page.find("在线人数"_gbk.bytes()), std::string::npos);
}

TEST(online_json, is_one_number) {
  EXPECT_EQ(online_json(42), "{\"online\":42}");
}

TEST(counter_id, accepts_printable_ascii_up_to_64_bytes) {
  // The length of 3 keeps the zero byte inside the string, where a plain literal would end at it.
  // 0x7f is a control character, and the last id is two bytes outside ASCII.
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"35001", true},     {std::string(64, 'a'), true},    {"a-b_c.d~!$", true},
      {"", false},         {std::string(65, 'a'), false},   {"a b", false},
      {"a\tb", false},     {std::string("a\0b", 3), false}, {"a\x7f", false},
      {"\xd4\xda", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_counter_id(c.id), c.valid) << "id of " << c.id.size() << " bytes";
  }
}

}  // namespace
}  // namespace talmeric::service
