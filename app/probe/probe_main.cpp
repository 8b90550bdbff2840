// The window program under remote control, for the test suite and tools/screenshot:
// the start-up message box is answered at once, then
//
//   talmeric-probe screenshot FILE.png   grabs the main window into FILE.png and closes it
//   talmeric-probe close-while-writing MS
//                                        keeps a thread writing and reading captions,
//                                        and closes the window after MS milliseconds
//
// Not installed: the program itself has no such options.
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/control_model.h"
#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "platform/threads.h"
#include "text/gbk_literal.h"

namespace {

using namespace talmeric;

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: talmeric-probe screenshot FILE.png | close-while-writing MILLISECONDS\n");
  std::_Exit(2);
}

void keep_writing_captions() {
  for (std::uint32_t round = 0;; ++round) {
    set_caption(control::标签5, round % 2 == 0 ? "正在测试"_gbk : "准备就绪"_gbk);
    set_caption(control::线程1得分, text(std::to_string(round)));
    const text back = get_caption(control::线程1得分);
    set_visible(control::按钮2, back.empty() || round % 2 == 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) usage();
  const std::string_view mode = argv[1];
  const QString argument = QString::fromLocal8Bit(argv[2]);
  answer_message_boxes_for_tests([](QMessageBox&) {});

  if (mode == "screenshot") {
    run_program(1, argv, [argument](main_window& window) {
      // After the first ticks of 时钟1, so that the figures fetched at start-up are in.
      QTimer::singleShot(2500, &window, [&window, argument] {
        if (!window.grab().save(argument, "PNG")) {
          std::fprintf(stderr, "talmeric-probe: cannot write %s\n", qPrintable(argument));
          std::_Exit(1);
        }
        window.close();
      });
    });
  }
  if (mode == "close-while-writing") {
    bool ok = false;
    const int delay_ms = argument.toInt(&ok);
    if (!ok || delay_ms < 0) usage();
    run_program(1, argv, [delay_ms](main_window& window) {
      start_detached_thread(keep_writing_captions);
      QTimer::singleShot(delay_ms, &window, [&window] { window.close(); });
    });
  }
  usage();
}
