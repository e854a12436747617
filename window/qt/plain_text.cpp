#include "window/qt/plain_text.h"

namespace tarvelo {

QString PlainTextToolTip(const QString& text) {
  if (text.isEmpty()) return text;  // no tip at all
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace tarvelo
