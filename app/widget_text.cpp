#include "app/widget_text.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace talmeric {

QString to_qstring(const text& value) {
  QStringDecoder decoder("windows-936-2000");
  return decoder(QByteArrayView(value.view().data(), static_cast<qsizetype>(value.size())));
}

}  // namespace talmeric
