// The yardstick of perf/startup_box.sh: the least a Qt 6 Widgets program does to put a
// message box on the screen (one QApplication, one QMessageBox with the program's title
// and text), and nothing else.
#include <QApplication>
#include <QMessageBox>
#include <QString>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMessageBox box(QMessageBox::NoIcon, QString(13, u' ') + "BORVALIX" + QString(15, u' '),
                  QString(12, u' ') + QString::fromUtf8("QQ群号：") + QString(3, u' ') + "10000" +
                      QString(6, u' '),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return 0;
}
