// Text that Qt shows as given, never as rich text. A tooltip's text is
// taken for HTML whenever it starts like a tag (an <A HREF> line, a file
// named <b>.htm), and Qt has no plain-text tooltip: the text goes escaped,
// kept on one line with its spaces as they are, so the tip shows it and the
// screen reader reads it exactly.
#pragma once

#include <QString>

namespace tarvelo {

// The tooltip text that shows text itself.
QString PlainTextToolTip(const QString& text);

}  // namespace tarvelo
