// The yardstick of idle_cpu.sh: the web engine with the program's own settings and
// profile, one view of the browser control's size and place in a window of the program's
// size, loading the presence page and loading it again every ten seconds, and nothing
// else: no ticks, no snapshots, no labels.
//
// Usage: engine_idle_view URL
#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "form/window_layout.h"
#include "platform/linux/windows/browser_profile.h"
#include "platform/linux/windows/web_engine_setup.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  talmeric::prepare_web_engine();
  QApplication application(argc, argv);
  const QUrl address = QUrl::fromUserInput(QString::fromLocal8Bit(argv[1]));

  QWidget window;
  window.setFixedSize(talmeric::window_client_width, talmeric::window_client_height);
  auto* view = new QWebEngineView(&window);
  view->setPage(new QWebEnginePage(&talmeric::browser_profile(), view));
  const talmeric::control_layout& place = talmeric::layout_of(talmeric::control::超文本浏览框1);
  view->setGeometry(place.left, place.top, place.width, place.height);
  window.show();
  view->load(address);

  QTimer reload;
  reload.setTimerType(Qt::PreciseTimer);
  QObject::connect(&reload, &QTimer::timeout, view, [view, address] { view->load(address); });
  reload.start(10000);
  return QApplication::exec();
}
