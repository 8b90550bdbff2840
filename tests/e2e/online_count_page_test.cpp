// The online-user count over the real engine, offscreen, and a loopback presence page.
#include "online_count_fixture.h"

namespace talmeric::testing {
namespace {

TEST_F(OnlineCountEndToEnd, CountFollowsThePageScriptAndTheServer) {
  presence_server server(presence_page(
      30, 25, "37",
      "setTimeout(function () { document.getElementById('zxrsts').textContent = '41'; }, 1500);"));
  load(server.address());
  ASSERT_TRUE(tick_until_shown(text("41")));
  EXPECT_EQ(online_count_text, text("41"));

  // The page changes on the server: the next refresh shows the new count.
  server.set_page(presence_page(30, 25, "1234"));
  refresh_presence_page();
  ASSERT_TRUE(tick_until_shown(text("1234")));
  EXPECT_EQ(online_count_text, text("1234"));
}

TEST_F(OnlineCountEndToEnd, DivNamed25BeforeThe25thIsRead) {
  presence_server server(presence_page(30, 0, "") +
                         gbk("<div id=\"25\">在线:<label style=\"COLOR: yellow\" "
                             "id=\"zxrsts\">8</label>人&nbsp;</div>"));
  // The named DIV comes after the 30th here: the 25th (no markers) wins.
  load(server.address());
  EXPECT_FALSE(tick_until_shown(text("8"), 8));
  EXPECT_EQ(get_caption(control::标签34), text());

  server.set_page(
      gbk("<html><body><div>a</div><div id=\"25\">在线:<label style=\"COLOR: "
          "yellow\" id=\"zxrsts\">8</label>人&nbsp;</div></body></html>"));
  refresh_presence_page();
  EXPECT_TRUE(tick_until_shown(text("8")));
}

struct empty_case {
  const char* name;
  int divs;
  int marked;
  const char* fragment;  // what 编辑框1 holds after a tick (UTF-8)
};

class EmptyCountTest : public OnlineCountEndToEnd,
                       public ::testing::WithParamInterface<empty_case> {};

TEST_P(EmptyCountTest, LeavesTheCaptionEmpty) {
  presence_server server(presence_page(GetParam().divs, GetParam().marked, "37"));
  load(server.address());
  for (int i = 0; i < 4; ++i) {
    set_caption(control::标签34, text("x"));
    pump(250);
    update_online_count();
    EXPECT_EQ(get_caption(control::标签34), text());
    EXPECT_EQ(online_count_text, text());
  }
  // The page was read: the fragment is the chosen DIV's content.
  EXPECT_EQ(get_edit_content(control::编辑框1), text(gbk(GetParam().fragment)));
}

INSTANTIATE_TEST_SUITE_P(Pages, EmptyCountTest,
                         ::testing::Values(empty_case{"NoMarkers", 30, 0, "第25块"},
                                           empty_case{"MarkersInA26thDiv", 30, 26, "第25块"},
                                           empty_case{"FewerThan25Divs", 20, 20, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnlineCountEndToEnd, ServerDownLeavesTheCaptionEmpty) {
  load("http://127.0.0.1:" + std::to_string(refused_loopback_port()) + "/online.htm");
  for (int i = 0; i < 6; ++i) {
    pump(300);
    update_online_count();
    EXPECT_EQ(get_caption(control::标签34), text());
  }
}

TEST_F(OnlineCountEndToEnd, BeforeAnyPageTheTickEmptiesEverything) {
  set_edit_content(control::编辑框1, text("old"));
  update_online_count();
  EXPECT_EQ(get_edit_content(control::编辑框1), text());
  EXPECT_EQ(get_caption(control::标签34), text());
}

}  // namespace
}  // namespace talmeric::testing
