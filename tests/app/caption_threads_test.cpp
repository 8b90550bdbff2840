// Captions written and read from several threads at once, through the Qt message queue
// and real labels, without the web engine (runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/label_widgets.h"
#include "app/widget_text.h"
#include "app_test_application.h"
#include "form/control_model.h"
#include "form/window_layout.h"
#include "platform/message_queue.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

// The window's labels alone, shown by the control model like the main window's.
class labels_view final : public control_view {
 public:
  labels_view() {
    for (control c : all_controls()) {
      if (layout_of(c).kind == control_kind::label) labels_[index_of(c)] = make_label(c, &window_);
    }
  }
  QLabel* label(control c) const { return labels_[index_of(c)]; }
  int refreshes() const { return refreshes_; }

  void refresh_caption(control c) override {
    ++refreshes_;
    if (QLabel* shown = label(c)) show_caption(*shown, get_caption(c));
  }
  void refresh_visible(control c) override {
    if (QLabel* shown = label(c)) shown->setVisible(is_visible(c));
  }
  void start_timer(control, std::int32_t) override {}
  void stop_timer(control) override {}
  void navigate(control, const text&) override {}
  void show_edit_content(control, const text&) override {}
  HWND window_handle(control) override { return 0; }

 private:
  QWidget window_;
  std::array<QLabel*, control_count> labels_{};
  int refreshes_ = 0;
};

class CaptionThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app_test_application(false);
    view_ = std::make_unique<labels_view>();
    open_control_model(view_.get());
    for (control c : all_controls()) view_->refresh_caption(c);
  }
  void TearDown() override {
    close_control_model();
    // Let queued repaints run against the closed model before the labels go.
    QCoreApplication::processEvents();
    view_.reset();
  }

  std::unique_ptr<labels_view> view_;
};

text numbered(const char* prefix, int n) {
  return text(std::string(prefix) + std::to_string(n));
}

TEST_F(CaptionThreadsTest, ManyWritersAndReadersSeeOnlyWholeCaptions) {
  constexpr int writers = 4;
  constexpr int rounds = 2000;
  const std::array<control, writers> own{control::线程1得分, control::线程2得分, control::线程3得分,
                                         control::线程4得分};
  std::atomic<int> torn{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int n = 1; n <= rounds; ++n) {
        // Each writer alternates two captions of one length: a torn read matches neither.
        set_caption(own[w], numbered(n % 2 ? "aaaaaaaa-" : "bbbbbbbb-", w));
        set_caption(control::标签5, "正在测试"_gbk);
        const text other = get_caption(own[(w + 1) % writers]);
        const int next = (w + 1) % writers;
        if (other != text("0") && other != numbered("aaaaaaaa-", next) &&
            other != numbered("bbbbbbbb-", next) && other != numbered("done-", next)) {
          ++torn;
        }
        if (get_caption(own[w]) != numbered(n % 2 ? "aaaaaaaa-" : "bbbbbbbb-", w)) ++torn;
      }
      set_caption(own[w], numbered("done-", w));
      ++finished;
    });
  }
  // The UI thread keeps running the repaints meanwhile.
  ASSERT_TRUE(testing::process_events_until([&] { return finished == writers; }, 60000));
  for (std::thread& t : threads) t.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(torn, 0);
  for (int w = 0; w < writers; ++w) {
    EXPECT_EQ(get_caption(own[w]), numbered("done-", w));
    EXPECT_EQ(view_->label(own[w])->text(), to_qstring(numbered("done-", w)));
  }
  EXPECT_EQ(view_->label(control::标签5)->text(), QString::fromUtf8("正在测试"));
}

TEST_F(CaptionThreadsTest, WorkerWriteReturnsWhileTheUiThreadIsBusyInAHandler) {
  std::promise<void> written;
  std::future<void> done = written.get_future();
  std::thread worker([&] {
    set_caption(control::标签34, text("17"));
    set_visible(control::标签34, false);
    written.set_value();
  });
  // The UI thread is "in a handler": it does not run its queue until the worker is done.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  worker.join();
  // The stored values are there at once; the label follows once the queue runs.
  EXPECT_EQ(get_caption(control::标签34), text("17"));
  EXPECT_FALSE(is_visible(control::标签34));
  EXPECT_TRUE(view_->label(control::标签34)->text().isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(view_->label(control::标签34)->text(), "17");
  EXPECT_TRUE(view_->label(control::标签34)->isHidden());
}

TEST_F(CaptionThreadsTest, PostsRunInOrderOnTheUiThreadOnly) {
  std::vector<int> order;
  std::atomic<bool> wrong_thread{false};
  const std::thread::id ui = std::this_thread::get_id();
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      post_to_ui_thread([&, i] {
        if (std::this_thread::get_id() != ui) wrong_thread = true;
        order.push_back(i);
      });
    }
    // A worker has no messages of its own: this returns at once.
    process_pending_events();
  });
  poster.join();
  ASSERT_TRUE(testing::process_events_until([&] { return order.size() == 100; }));
  EXPECT_FALSE(wrong_thread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(CaptionThreadsTest, ProcessPendingEventsRunsTheUiThreadsQueue) {
  bool ran = false;
  std::thread poster([&] { post_to_ui_thread([&] { ran = true; }); });
  poster.join();
  process_pending_events();
  EXPECT_TRUE(ran);
}

TEST_F(CaptionThreadsTest, WritesAfterTheWindowIsGoneDoNothing) {
  close_control_model();
  std::thread late([] {
    set_caption(control::标签5, text("late"));
    EXPECT_TRUE(get_caption(control::标签5).empty());
  });
  late.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(view_->label(control::标签5)->text(), QString::fromUtf8("准备就绪"));
}

}  // namespace
}  // namespace talmeric
