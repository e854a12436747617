// How a caption table is applied to a window, whatever its toolkit: the
// seven steps in their order, each leaving alone what already shows the
// table's value; and the Windows-1250 form of the tables' texts, which the
// Windows window shows.
#pragma once

#include <string>
#include <string_view>

#include "settings/languages.h"

namespace tarvelo {

enum class CaptionControl { kButton1, kButton2, kButton3, kCheckBox1 };
enum class LanguageItem { kSLO, kEN };

// What the steps need of a window. Texts are the tables' own (UTF-8); a
// window that shows another encoding converts them itself.
class CaptionTarget {
 public:
  virtual ~CaptionTarget() = default;
  virtual std::string Caption(CaptionControl control) const = 0;
  virtual void SetCaption(CaptionControl control, std::string_view text) = 0;
  virtual bool Checked(LanguageItem item) const = 0;
  // Checking one radio item may clear the other; the steps set both.
  virtual void SetChecked(LanguageItem item, bool checked) = 0;
  // Hands the filter text to the file type box, which decides what changes.
  virtual void SetFilterText(std::string_view filter_text) = 0;
};

// Applies table's steps 1 to 7 in order: the four captions (a caption equal
// to the one shown is not set again), the SLO then the EN mark (a mark in
// the wanted state is not set again), then the filter text.
void ApplyCaptionTable(CaptionTarget& target, const CaptionTable& table);

// The Windows-1250 bytes of a UTF-8 text: ASCII as it is, every character
// of the code page's upper half by its byte, any other character as "?".
std::string Windows1250FromUtf8(std::string_view utf8);

// The UTF-8 text of Windows-1250 bytes (the five bytes the code page leaves
// undefined as U+FFFD).
std::string Utf8FromWindows1250(std::string_view bytes);

}  // namespace tarvelo
