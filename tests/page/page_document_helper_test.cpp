/*
 * Drives the page helper against an in-memory window tree and fake documents, from finding the
 * browser's document window to reading the inner HTML of a chosen DIV. The DIV tests put a
 * document straight into the helper; the attach tests go the whole way through window scan,
 * "WM_HTML_GETOBJECT" message and conversion of the answer. The window system and the message
 * queue are installed process-wide, so they must be in place before the helper is used and stay
 * until it is destroyed. The queue also lets a test run a second use of the helper in the middle
 * of a scan.
 */
#include "page/page_document_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_document.h"
#include "fake_window_system.h"
#include "page/late_bound.h"
#include "platform/message_queue.h"

namespace talmeric {
namespace {

using testing::fake_document;
using testing::fake_element_data;
using testing::fake_window_system;
using testing::numbered_divs;

constexpr const char* server_class = "Internet Explorer_Server";

// Counts dispatches of pending events and can run a nested event handler in one.
class counting_queue final : public message_queue_backend {
 public:
  // Runs the task at once on the caller's stack; nothing is queued.
  void post(ui_task task) override { task(); }
  void dispatch_pending() override {
    ++dispatches;
    if (on_dispatch) {
      // The handler is taken out and the member cleared before it runs. A nested scan dispatches
      // events again, and with the handler still in place it would call itself without end.
      auto nested = std::move(on_dispatch);
      on_dispatch = nullptr;
      nested();
    }
  }
  int dispatches = 0;
  std::function<void()> on_dispatch;
};

class PageHelperTest : public ::testing::Test {
 protected:
  // The fakes go in first, so the helper finds them from its construction on. TearDown goes the
  // other way round and takes them out only after the helper is gone.
  void SetUp() override {
    install_window_system(&windows);
    install_message_queue(&queue);
    helper = new page_document_helper();
  }
  void TearDown() override {
    // destroy releases what the helper holds, and delete then frees the memory; the tests that
    // make a helper of their own keep the same order.
    helper->destroy();
    delete helper;
    install_message_queue(nullptr);
    install_window_system(nullptr);
  }

  // A browser control whose document window sits two levels down, as in the real
  // control: view -> embedding -> document view -> "Internet Explorer_Server".
  HWND add_browser(std::shared_ptr<fake_document> page) {
    const HWND view = windows.add(0, "Shell Embedding");
    const HWND inner = windows.add(view, "Shell DocObject View");
    const HWND server = windows.add(inner, server_class);
    // Only the innermost window answers the document request. The caller gets the outermost one,
    // so the helper has to search its way down.
    windows.set_document(server, com_object(page));
    return view;
  }

  fake_window_system windows;
  counting_queue queue;
  page_document_helper* helper = nullptr;
};

// --- Choosing the DIV --------------------------------------------------------------

struct div_case {
  std::string name;
  // A function and not a finished page, so that the elements are built when the case runs and not
  // when the suite is registered.
  std::function<std::vector<fake_element_data>()> page;
  std::string identifier;
  // How many DIVs that match by name are passed over before one is taken. It has no effect on a
  // choice by position.
  std::int32_t skip;
  std::string expected_html;  // empty: no element
  // Counted from 1 over the DIVs alone; -1 when none was chosen.
  std::int32_t expected_position;
};

// Starts from n numbered DIVs and sets single properties. The first member of each tuple counts
// from 1, as the expected positions do, hence the k - 1 for the index: {3, u"id", u"25"} changes
// divs[2], whose HTML stays "div 3".
std::vector<fake_element_data> divs_with(
    int n, std::initializer_list<std::tuple<int, std::u16string, std::u16string>> names) {
  auto divs = numbered_divs(n);
  for (const auto& [k, property, value] : names)
    divs[static_cast<std::size_t>(k - 1)].properties[property] = value;
  return divs;
}

class DivChoiceTest : public PageHelperTest, public ::testing::WithParamInterface<div_case> {};

TEST_P(DivChoiceTest, FindsTheDivByNameOrPosition) {
  const div_case& c = GetParam();
  helper->document = com_object(std::make_shared<fake_document>(c.page()));
  // Goes in as the starting count and comes back as the position found, so it has to be set before
  // the call.
  std::int32_t position = 0;
  com_object element = helper->find_div_element(text(c.identifier), c.skip, position);
  EXPECT_EQ(position, c.expected_position);
  EXPECT_EQ(element.empty(), c.expected_html.empty());
  // The inner HTML is read through a second, complete search. With no element the expected text is
  // empty, which is also what the failed read gives.
  EXPECT_EQ(helper->read_div_inner_html(text(c.identifier), c.skip), text(c.expected_html));
}

// An identifier is compared with the names of a DIV and, if it begins with a number, also serves
// as a position: "4x" picks the 4th DIV, while "abc" can match by name alone. The function at the
// end supplies the test names, so div_case::name must be unique and keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DivChoiceTest,
    ::testing::Values(
        div_case{"NoneNamedGivesThe25th", [] { return numbered_divs(30); }, "25", 0, "div 25", 25},
        div_case{"IdOfThe3rd",
                 [] {
                   // The name match at position 3 ends the search long before the count reaches
                   // 25.
                   return divs_with(30, {{3, u"id", u"25"}});
                 },
                 "25", 0, "div 3", 3},
        div_case{"ClassNameOfThe3rd",
                 [] {
                   return divs_with(30, {{3, u"className", u"25"}});
                 },
                 "25", 0, "div 3", 3},
        div_case{"TitleOfThe3rd",
                 [] {
                   return divs_with(30, {{3, u"title", u"25"}});
                 },
                 "25", 0, "div 3", 3},
        div_case{"PositionBeforeA26thTitled25",
                 [] {
                   // One pass checks name and position together: the 25th DIV is reached by
                   // position before the title of the 26th is looked at.
                   return divs_with(30, {{26, u"title", u"25"}});
                 },
                 "25", 0, "div 25", 25},
        div_case{"FewerThan25", [] { return numbered_divs(24); }, "25", 0, "", -1},
        div_case{"NoDivsAtAll", [] { return numbered_divs(0); }, "25", 0, "", -1},
        div_case{"NamesCompareExactly",
                 [] {
                   // A trailing blank, a letter in front and a leading blank each prevent a match,
                   // so the position decides.
                   return divs_with(
                       30, {{2, u"className", u"25 "}, {3, u"id", u"a25"}, {4, u"title", u" 25"}});
                 },
                 "25", 0, "div 25", 25},
        div_case{"SkipOneOfTwoNamed",
                 [] {
                   // The match at position 2 uses up the one skip, and the next match, at position
                   // 5, is taken.
                   return divs_with(30, {{2, u"id", u"25"}, {5, u"id", u"25"}});
                 },
                 "25", 1, "div 5", 5},
        div_case{"SkippedNameMatchIsNotTakenByPosition",
                 [] {
                   // The 25th DIV matches by name and is skipped. It is not then taken for its
                   // position too, and since no other DIV matches, the result is -1.
                   return divs_with(30, {{25, u"className", u"25"}});
                 },
                 "25", 1, "", -1},
        div_case{"SkipCountIgnoredByPosition", [] { return numbered_divs(30); }, "25", 3, "div 25",
                 25},
        div_case{"NonNumericIdentifierByName",
                 [] {
                   return divs_with(30, {{7, u"title", u"abc"}});
                 },
                 "abc", 0, "div 7", 7},
        div_case{"NonNumericIdentifierWithoutName", [] { return numbered_divs(30); }, "abc", 0, "",
                 -1},
        div_case{"IdentifierWithNumberInFront", [] { return numbered_divs(30); }, "4x", 0, "div 4",
                 4},
        div_case{"CaseCounts",
                 [] {
                   // "zx" differs from "Zx" in case, and with no number in front there is no
                   // position to fall back on.
                   return divs_with(30, {{2, u"id", u"Zx"}});
                 },
                 "zx", 0, "", -1},
        div_case{"OtherTagsNeitherMatchNorCount",
                 [] {
                   // Three spans go in front, with the wanted id. If other tags matched, the
                   // result would be "span"; if they counted, position 25 would fall on "div 22".
                   auto page = numbered_divs(30);
                   fake_element_data span;
                   span.tag = u"span";
                   span.properties[u"id"] = u"25";
                   span.properties[u"innerHTML"] = u"span";
                   page.insert(page.begin(), 3, span);
                   return page;
                 },
                 "25", 0, "div 25", 25}),
    [](const ::testing::TestParamInfo<div_case>& info) { return info.param.name; });

TEST_F(PageHelperTest, PositionCountsOnFromTheStartingValue) {
  helper->document = com_object(std::make_shared<fake_document>(numbered_divs(30)));
  // Ten are counted already, so the 15th DIV of this page brings the count to 25.
  std::int32_t position = 10;
  com_object element = helper->find_div_element(text("25"), 0, position);
  EXPECT_EQ(position, 25);
  EXPECT_EQ(read_text_property(element, text("innerHTML")), text("div 15"));
}

TEST_F(PageHelperTest, ReadsAtMostThreeNamesPerDivAndStopsAtTheFirstMatch) {
  auto page = std::make_shared<fake_document>(divs_with(30, {{4, u"className", u"25"}}));
  helper->document = com_object(page);
  std::int32_t position = 0;
  helper->find_div_element(text("25"), 0, position);
  // Three DIVs without a match cost three reads each, and the fourth matches on its first read: 9
  // + 1 = 10. This also fixes the order, with className read before the other names.
  EXPECT_EQ(page->reads, 3 * 3 + 1);
}

TEST_F(PageHelperTest, EmptyOrBodilessDocumentGivesNothing) {
  std::int32_t position = 0;
  EXPECT_TRUE(helper->find_div_element(text("25"), 0, position).empty());
  EXPECT_EQ(position, -1);
  helper->document = com_object(std::make_shared<fake_document>(numbered_divs(30), false));
  // Set back to 0 because the failed search above left -1 in it.
  position = 0;
  EXPECT_TRUE(helper->find_div_element(text("25"), 0, position).empty());
  EXPECT_EQ(position, -1);
  EXPECT_EQ(helper->read_div_inner_html(text("25"), 0), text());
}

// --- Finding the document window and fetching the document ------------------------

TEST_F(PageHelperTest, FindsTheDocumentWindowSeveralLevelsDown) {
  const HWND view = add_browser(std::make_shared<fake_document>(numbered_divs(30)));
  const HWND found = helper->find_browser_server_window(view);
  EXPECT_NE(found, 0u);
  // add_browser returns only the outer window, so the window found is recognised by its class
  // name.
  char name[64];
  windows.GetClassNameA(found, name, sizeof name);
  EXPECT_STREQ(name, server_class);
}

TEST_F(PageHelperTest, FirstMatchInPreOrderWins) {
  const HWND root = windows.add(0, "root");
  const HWND top = windows.add(root, "pane");
  const HWND deep = windows.add(top, "inner");
  // Three levels below root, yet expected before sibling, which is a direct child of root but
  // lower in Z order.
  const HWND in_depth = windows.add(deep, server_class);
  const HWND sibling = windows.add(root, server_class);
  // The topmost child's subtree is searched before its later sibling.
  EXPECT_EQ(helper->find_browser_server_window(root), in_depth);
  // Among siblings the topmost comes first, even when a deeper one follows.
  const HWND root2 = windows.add(0, "root");
  const HWND first = windows.add(root2, server_class);
  const HWND other = windows.add(root2, "pane");
  windows.add(other, server_class);
  EXPECT_EQ(helper->find_browser_server_window(root2), first);
  EXPECT_NE(sibling, 0u);
}

TEST_F(PageHelperTest, NoDocumentWindowGivesZeroAndLetsEventsRunBetweenSiblings) {
  const HWND root = windows.add(0, "root");
  for (int i = 0; i < 3; ++i) windows.add(root, "pane");
  // A top-level window outside root's tree. It must not add to the number of dispatches.
  windows.add(0, "unrelated");
  EXPECT_EQ(helper->find_browser_server_window(root), 0u);
  // One dispatch for each of the three panes. Checked before the search from handle 0, so that
  // call cannot blur the count.
  EXPECT_EQ(queue.dispatches, 3);
  EXPECT_EQ(helper->find_browser_server_window(0), 0u);
}

TEST_F(PageHelperTest, AttachFetchesTheDocumentWithTheBoundedMessage) {
  auto page = std::make_shared<fake_document>(numbered_divs(30));
  const HWND view = add_browser(page);
  EXPECT_TRUE(helper->attach_to_window(view));
  EXPECT_EQ(helper->attached_window, view);
  // Compares addresses: the helper must hold the very object the window answered with.
  EXPECT_EQ(helper->document.get(), page.get());
  ASSERT_EQ(windows.sent.size(), 1u);
  // RegisterWindowMessage hands out numbers from 0xC000 to 0xFFFF, so a smaller one would not be a
  // registered message.
  EXPECT_GE(windows.sent[0].message, 0xC000u);
  EXPECT_EQ(windows.sent[0].message, RegisterWindowMessageA("WM_HTML_GETOBJECT"));
  EXPECT_EQ(windows.sent[0].flags, SMTO_ABORTIFHUNG);
  // The time limit, together with SMTO_ABORTIFHUNG, keeps a browser window that does not respond
  // from blocking the caller for good.
  EXPECT_EQ(windows.sent[0].timeout_ms, 1000u);
  EXPECT_EQ(helper->read_div_inner_html(text("25"), 0), text("div 25"));
}

TEST_F(PageHelperTest, WindowThatIsTheDocumentWindowIsUsedWithoutAScan) {
  const HWND server = windows.add(0, server_class);
  windows.add(server, server_class);  // a child that must not be chosen
  windows.set_document(server, com_object(std::make_shared<fake_document>(numbered_divs(30))));
  EXPECT_TRUE(helper->attach_to_window(server));
  ASSERT_EQ(windows.sent.size(), 1u);
  EXPECT_EQ(windows.sent[0].window, server);
  // One read, of the window itself. Looking at the child would have added a second.
  EXPECT_EQ(windows.class_name_reads, 1);
}

TEST_F(PageHelperTest, HandleZeroOrAGoneWindowChangesNothing) {
  auto page = std::make_shared<fake_document>(numbered_divs(30));
  const HWND view = add_browser(page);
  ASSERT_TRUE(helper->attach_to_window(view));
  EXPECT_FALSE(helper->attach_to_window(0));
  // A handle the tree does not hold, so IsWindow answers 0 and the helper keeps its earlier window
  // and document.
  EXPECT_FALSE(helper->attach_to_window(0x7FFF0000));
  EXPECT_EQ(helper->attached_window, view);
  EXPECT_EQ(helper->document.get(), page.get());
  // Still the one message of the first attach: both refusals come before anything is sent.
  EXPECT_EQ(windows.sent.size(), 1u);
}

TEST_F(PageHelperTest, WithoutADocumentWindowTheEarlierDocumentStays) {
  auto page = std::make_shared<fake_document>(numbered_divs(30));
  const HWND view = add_browser(page);
  ASSERT_TRUE(helper->attach_to_window(view));
  const HWND bare = windows.add(0, "Shell Embedding");
  // The fetch stops before asking: the document held from before still counts.
  EXPECT_TRUE(helper->attach_to_window(bare));
  EXPECT_EQ(helper->attached_window, bare);
  EXPECT_EQ(helper->document.get(), page.get());
  // Calls the fetch by itself to show the difference: it reports false and leaves the target
  // alone, while attach_to_window reports whether a document is held afterwards.
  com_object target = helper->document;
  EXPECT_FALSE(helper->fetch_document(bare, target));
  EXPECT_EQ(target.get(), page.get());
}

TEST_F(PageHelperTest, UnansweredRequestEmptiesTheDocument) {
  auto page = std::make_shared<fake_document>(numbered_divs(30));
  const HWND view = add_browser(page);
  ASSERT_TRUE(helper->attach_to_window(view));
  // Has the right class but no document, so the request is sent and fails. Unlike the case of no
  // document window at all, this empties the document held before.
  const HWND silent = windows.add(0, server_class);  // never answers
  EXPECT_FALSE(helper->attach_to_window(silent));
  EXPECT_TRUE(helper->document.empty());
  EXPECT_EQ(helper->read_div_inner_html(text("25"), 0), text());
}

TEST_F(PageHelperTest, NestedUseDuringTheScanIsHarmless) {
  auto page = std::make_shared<fake_document>(numbered_divs(30));
  const HWND root = windows.add(0, "root");
  // Must come before the document view: the search stops at the first match, so with the view on
  // top no event would run during the scan.
  windows.add(root, "pane");  // the scan lets events run after this one
  const HWND inner = windows.add(root, "Shell DocObject View");
  windows.set_document(windows.add(inner, server_class), com_object(page));
  text nested_html;
  // The nested attach runs to its end inside the outer scan and reads the page. The outer scan
  // then goes on, finds the same window and attaches again, and the document must still be usable.
  queue.on_dispatch = [&] {
    helper->attach_to_window(root);
    nested_html = helper->read_div_inner_html(text("25"), 0);
  };
  EXPECT_TRUE(helper->attach_to_window(root));
  EXPECT_EQ(nested_html, text("div 25"));
  EXPECT_EQ(helper->read_div_inner_html(text("25"), 0), text("div 25"));
}

TEST_F(PageHelperTest, CopySharesTheDocumentAndWindow) {
  auto page = std::make_shared<fake_document>(numbered_divs(30));
  const HWND view = add_browser(page);
  ASSERT_TRUE(helper->attach_to_window(view));
  page_document_helper* duplicate = helper->copy();
  EXPECT_EQ(duplicate->attached_window, view);
  EXPECT_EQ(duplicate->document, helper->document);
  // Destroying the copy gives up its own reference only; the checks that follow read through the
  // first helper.
  duplicate->destroy();
  delete duplicate;
  EXPECT_EQ(helper->document.get(), page.get());
  EXPECT_EQ(helper->read_div_inner_html(text("3"), 0), text("div 3"));
}

// Does without the fixture because it looks at what is left after destroy. No message queue is
// installed: the window attached is itself the document window, so no scan runs.
TEST(PageHelperLifetime, DestroyReleasesTheDocumentAndUndoesCom) {
  fake_window_system windows;
  install_window_system(&windows);
  auto page = std::make_shared<fake_document>(numbered_divs(30));
  const HWND server = windows.add(0, server_class);
  windows.set_document(server, com_object(page));
  // Counts the references of the test and of the fake window, the state that destroy must bring
  // back.
  const long unattached = page.use_count();
  auto* helper = new page_document_helper();
  ASSERT_TRUE(helper->attach_to_window(server));
  // Exactly one more, the helper's. A reference left behind in the window system's token table
  // would show here as a second.
  EXPECT_EQ(page.use_count(), unattached + 1);
  helper->destroy();
  EXPECT_EQ(page.use_count(), unattached);
  delete helper;
  // COM is no longer initialised on this thread: a conversion now fails.
  com_object target;
  // Token 1 has been used up already, but the COM check comes before the token lookup. If COM were
  // still initialised, the answer would be E_INVALIDARG.
  EXPECT_EQ(ObjectFromLresult(1, IID_IHTMLDocument, 0, &target), CO_E_NOTINITIALIZED);
  install_window_system(nullptr);
}

}  // namespace
}  // namespace talmeric
