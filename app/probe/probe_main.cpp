// The window program under remote control, for the test suite and tools/screenshot:
// the start-up message box is answered at once, then
//
//   talmeric-probe screenshot FILE.png   grabs the main window into FILE.png once the use
//                                        counts and the online count are shown (at most
//                                        30 s), and closes it
//   talmeric-probe close-while-writing MS
//                                        keeps a thread writing and reading captions,
//                                        and closes the window after MS milliseconds
//   talmeric-probe startup-report now
//                                        prints, once the window is shown, "shown", the
//                                        text of 标签30, the window's frame, the form's
//                                        outer size and the screen's available area,
//                                        then closes the
//                                        window; after the program's own exit step it
//                                        prints "exit", whether page_helper is released
//                                        and whether a main window is left
//   talmeric-probe watch [--box-ms=MS] NAME...
//                                        prints what the named controls show, as one
//                                        line on standard output, every 500 ms and after
//                                        each command read from standard input:
//                                          click NAME   clicks the control (when shown)
//                                          show         prints the line at once
//                                          ping         prints "pong" at once
//                                          close        closes the window
//                                        End of input closes the window too. The line:
//                                        "captions" then, per control, a tab and
//                                        NAME[shown]=TEXT or NAME[hidden]=TEXT (UTF-8;
//                                        tabs and line breaks in TEXT become spaces).
//                                        Every window shown on the screen prints a line
//                                        "window", a tab, its class, a tab, its title.
//                                        --box-ms keeps the start-up box open MS ms.
//
// Not installed: the program itself has no such options.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "form/window_layout.h"
#include "platform/threads.h"
#include "text/gbk_literal.h"

namespace {

using namespace talmeric;

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: talmeric-probe screenshot FILE.png | close-while-writing MILLISECONDS"
               " | startup-report now | watch CONTROL...\n");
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

std::optional<control> control_named(std::string_view name) {
  for (control c : all_controls()) {
    if (control_name(c) == name) return c;
  }
  return std::nullopt;
}

// Prints the watch line: what each control shows on the screen, read from its widget.
void print_controls(const main_window& window, const std::vector<control>& controls) {
  std::string line = "captions";
  for (control c : controls) {
    const QWidget* widget = window.widget_of(c);
    const auto* label = qobject_cast<const QLabel*>(widget);
    QString shown_text = label ? label->text() : QString();
    shown_text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    shown_text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown_text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line += '\t';
    line += control_name(c);
    line += widget && widget->isVisible() ? "[shown]=" : "[hidden]=";
    line += shown_text.toStdString();
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// A left click in the middle of the widget, as the mouse gives it.
void click(QWidget& widget) {
  const QPointF local(widget.width() / 2.0, widget.height() / 2.0);
  const QPointF global = widget.mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&widget, &release);
}

// Carries out one command line of the watch mode.
void run_command(main_window& window, const std::vector<control>& controls,
                 std::string_view command) {
  if (command == "close") {
    window.close();
    return;
  }
  if (command == "ping") {
    std::fputs("pong\n", stdout);
    std::fflush(stdout);
    return;
  }
  if (command.rfind("click ", 0) == 0) {
    const std::optional<control> target = control_named(command.substr(6));
    QWidget* widget = target ? window.widget_of(*target) : nullptr;
    if (widget && widget->isVisible()) {
      click(*widget);
    } else {
      std::fprintf(stderr, "talmeric-probe: cannot click %.*s\n", int(command.size() - 6),
                   command.data() + 6);
    }
  } else if (command != "show") {
    std::fprintf(stderr, "talmeric-probe: unknown command %.*s\n", int(command.size()),
                 command.data());
  }
  print_controls(window, controls);
}

// Prints a "window" line for every top-level window that is shown: widgets by their
// class, other windows (the engine's own) by theirs.
class shown_window_reporter final : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    QString kind;
    QString title;
    if (object->isWidgetType()) {
      const auto* widget = static_cast<QWidget*>(object);
      if (!widget->isWindow()) return false;
      kind = QString::fromLatin1(widget->metaObject()->className());
      title = widget->windowTitle();
    } else if (auto* shown = qobject_cast<QWindow*>(object)) {
      // A widget's own window is reported through its widget.
      for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == shown) return false;
      }
      kind = QString::fromLatin1(shown->metaObject()->className());
      title = shown->title();
    } else {
      return false;
    }
    title.replace(QLatin1Char('\t'), QLatin1Char(' '));
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const std::string line = "window\t" + kind.toStdString() + "\t" + title.toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return false;
  }
};

// The watch mode's reader of standard input and its 500 ms timer, owned by the window.
void watch(main_window& window, const std::vector<control>& controls) {
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, &window,
                   [&window, controls] { print_controls(window, controls); });
  timer->start(500);

  auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
  auto pending = std::make_shared<std::string>();
  QObject::connect(input, &QSocketNotifier::activated, &window,
                   [&window, controls, input, pending] {
                     char buffer[512];
                     const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
                     if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
                     if (got <= 0) {  // end of input: the controlling test has gone
                       input->setEnabled(false);
                       window.close();
                       return;
                     }
                     pending->append(buffer, static_cast<std::size_t>(got));
                     for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
                       const std::string command = pending->substr(0, end);
                       pending->erase(0, end + 1);
                       run_command(window, controls, command);
                     }
                   });
}

void print_rect(const char* name, const QRect& r) {
  std::printf(" %s=%d,%d,%d,%d", name, r.x(), r.y(), r.width(), r.height());
}

void report_shown(main_window& window) {
  const auto* label = qobject_cast<const QLabel*>(window.widget_of(control::标签30));
  std::printf("shown processors=%s", label ? label->text().toStdString().c_str() : "");
  print_rect("frame", window.frameGeometry());
  // The frame is not known before the window is first shown: it is placed with the form's
  // outer size instead.
  print_rect("form", QRect(0, 0, window_outer_width, window_outer_height));
  const QScreen* screen = window.screen();
  print_rect("screen", screen ? screen->availableGeometry() : QRect());
  std::printf("\n");
  std::fflush(stdout);
}

// Registered before the program registers its exit step, so it runs after it.
void report_exit() {
  bool window_left = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<main_window*>(widget) != nullptr) window_left = true;
  }
  std::printf("exit released=%d window_left=%d\n", page_helper == nullptr ? 1 : 0,
              window_left ? 1 : 0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const std::string_view mode = argv[1];
  const QString argument = QString::fromLocal8Bit(argv[2]);
  answer_message_boxes_for_tests([](QMessageBox&) {});

  if (mode == "watch") {
    int first = 2;
    int box_ms = -1;
    if (std::string_view(argv[2]).rfind("--box-ms=", 0) == 0) {
      box_ms = std::atoi(argv[2] + 9);
      first = 3;
    }
    // The start-up box comes once the application exists and before anything is shown:
    // the place to start reporting shown windows.
    answer_message_boxes_for_tests([box_ms](QMessageBox& box) {
      qApp->installEventFilter(new shown_window_reporter);
      if (box_ms < 0) return;
      QTimer::singleShot(box_ms, &box, &QDialog::accept);
      box.exec();
    });
    std::vector<control> controls;
    for (int k = first; k < argc; ++k) {
      const std::optional<control> c = control_named(argv[k]);
      if (!c) usage();
      controls.push_back(*c);
    }
    run_program(1, argv, [controls](main_window& window) { watch(window, controls); });
  }
  if (argc != 3) usage();
  if (mode == "screenshot") {
    run_program(1, argv, [argument](main_window& window) {
      // Once the use counts and the online count are in (at most 30 s, then as it
      // stands), and a tick later, so that what is shown has been painted.
      auto* poll = new QTimer(&window);
      auto waited_ms = std::make_shared<int>(0);
      QObject::connect(poll, &QTimer::timeout, &window, [&window, argument, poll, waited_ms] {
        *waited_ms += 100;
        const bool figures_in = !get_caption(control::标签32).empty() &&
                                !get_caption(control::标签33).empty() &&
                                !get_caption(control::标签34).empty();
        if (!figures_in && *waited_ms < 30000) return;
        poll->stop();
        QTimer::singleShot(200, &window, [&window, argument] {
          if (!window.grab().save(argument, "PNG")) {
            std::fprintf(stderr, "talmeric-probe: cannot write %s\n", qPrintable(argument));
            std::_Exit(1);
          }
          window.close();
        });
      });
      poll->start(100);
    });
  }
  if (mode == "startup-report") {
    std::at_quick_exit(report_exit);
    run_program(1, argv, [](main_window& window) {
      report_shown(window);
      QTimer::singleShot(0, &window, [&window] { window.close(); });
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
