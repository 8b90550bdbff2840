// The online-user count handlers over a fake window tree and an in-memory page.
#include "display/online_count.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "form/control_model.h"
#include "form/process_state.h"
#include "form/settings.h"
#include "page/page_document_helper.h"
#include "tests/page/fake_document.h"
#include "tests/page/fake_window_system.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

using testing::fake_document;
using testing::fake_element_data;
using testing::fake_window_system;
using testing::numbered_divs;

// Records what the model asks of the window; the browser's handle is set by the test.
class recording_view final : public control_view {
 public:
  void refresh_caption(control) override {}
  void refresh_visible(control) override {}
  void start_timer(control, std::int32_t) override {}
  void stop_timer(control) override {}
  void navigate(control browser, const text& address) override {
    navigations.emplace_back(browser, address);
  }
  void show_edit_content(control, const text& content) override { shown_edit = content; }
  // Only the browser control has a window here; 0 stands for no window.
  HWND window_handle(control c) override { return c == control::超文本浏览框1 ? browser : 0; }

  HWND browser = 0;
  text shown_edit;
  std::vector<std::pair<control, text>> navigations;
};

// The count sits between the label's opening tag and the closing text. The closing text needs more
// than the </LABEL> tag: without the characters after it no count is found.
const std::u16string count_fragment =
    u"在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>37</LABEL>人&nbsp;";

class OnlineCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_window_system(&windows);
    init_globals();
    open_control_model(&view);
    // The window tree is three levels deep: the browser's handle, the document view in it, and the
    // server window that holds the page. Tests attach documents to the innermost one.
    view.browser = windows.add(0, "Shell Embedding");
    server =
        windows.add(windows.add(view.browser, "Shell DocObject View"), "Internet Explorer_Server");
  }
  void TearDown() override {
    close_control_model();
    release_globals();
    // The window system is a member of the fixture, so its pointer is withdrawn before the fixture
    // is destroyed.
    install_window_system(nullptr);
  }

  // 30 DIVs; the k-th (when k > 0) holds html.
  void show_page(int k, const std::u16string& html, std::u16string name = u"") {
    // k counts from 1, and 0 leaves all the DIVs as numbered_divs made them. An empty name leaves
    // the DIV's id alone.
    auto divs = numbered_divs(30);
    if (k > 0) {
      divs[static_cast<std::size_t>(k - 1)].properties[u"innerHTML"] = html;
      if (!name.empty()) divs[static_cast<std::size_t>(k - 1)].properties[u"id"] = name;
    }
    // A second call within a test replaces the page on the same server window.
    windows.set_document(server, com_object(std::make_shared<fake_document>(divs)));
  }

  fake_window_system windows;
  recording_view view;
  HWND server = 0;
};

TEST_F(OnlineCountTest, CountBetweenTheMarkersOfThe25thDivIsShown) {
  show_page(25, count_fragment);
  update_online_count();
  EXPECT_EQ(online_count_text, text("37"));
  EXPECT_EQ(get_caption(control::标签34), text("37"));
  EXPECT_EQ(get_edit_content(control::编辑框1),
            "在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>37</LABEL>人&nbsp;"_gbk);
}

TEST_F(OnlineCountTest, MarkersMatchRegardlessOfAsciiCaseAndTheCountIsKeptAsItStands) {
  show_page(25, u"在线:<label STYLE=\"color: YELLOW\" ID=ZXRSTS> 1,2 x</label>人&NBSP;");
  update_online_count();
  // The text is not turned into a number: the leading space, the comma and the trailing letter all
  // reach the caption.
  EXPECT_EQ(get_caption(control::标签34), text(" 1,2 x"));
  EXPECT_EQ(online_count_text, text(" 1,2 x"));
}

TEST_F(OnlineCountTest, NamedDivBeforeThe25thWinsAndLaterDivsAreNotRead) {
  // The DIV at position 7 has the id "25", so it is found by name before position 25 is reached.
  show_page(7, count_fragment, u"25");
  update_online_count();
  EXPECT_EQ(get_caption(control::标签34), text("37"));

  show_page(26, count_fragment);
  update_online_count();
  EXPECT_EQ(get_caption(control::标签34), text());
  EXPECT_EQ(online_count_text, text());
  // The edit box shows which DIV was read: the 25th with its own text, although the count stood in
  // the 26th.
  EXPECT_EQ(get_edit_content(control::编辑框1), text("div 25"));
}

TEST_F(OnlineCountTest, MissingEndMarkerOrNoPageGivesAnEmptyCaption) {
  show_page(25, u"在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>37</LABEL>");
  update_online_count();
  EXPECT_EQ(get_caption(control::标签34), text());

  // The document window has gone (page still loading): the earlier document is read
  // again, and it has no count.
  windows.remove(server);
  update_online_count();
  EXPECT_EQ(get_caption(control::标签34), text());

  // A browser with no document window ever: everything is emptied.
  show_page(0, u"");
  // The caption is set to 9 first, so that finding it empty afterwards proves the update cleared
  // it.
  set_caption(control::标签34, text("9"));
  // Without this the helper would still hold the earlier document and read that one again, as in
  // the step before.
  page_helper->document.clear();
  update_online_count();
  EXPECT_EQ(get_caption(control::标签34), text());
  EXPECT_EQ(get_edit_content(control::编辑框1), text());
  EXPECT_EQ(online_count_text, text());
}

TEST_F(OnlineCountTest, ControlWithoutAWindowReadsTheEarlierDocumentAgain) {
  show_page(25, count_fragment);
  update_online_count();
  // Both ways to the page are cut, the control's handle and the server window's document, so the
  // 37 can only come from the document kept by the first update.
  view.browser = 0;
  windows.set_document(server, com_object());
  update_online_count();
  EXPECT_EQ(get_caption(control::标签34), text("37"));
}

TEST_F(OnlineCountTest, RefreshNavigatesTheBrowserToThePresencePage) {
  refresh_presence_page();
  refresh_presence_page();
  // The second call navigates again although the address has not changed, so repeated refreshes
  // are not merged.
  ASSERT_EQ(view.navigations.size(), 2u);
  EXPECT_EQ(view.navigations[1].first, control::超文本浏览框1);
  EXPECT_EQ(view.navigations[1].second, presence_page_address());
}

}  // namespace
}  // namespace talmeric
