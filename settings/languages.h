// The two caption tables of the interface, and the design column shown
// until the first activation. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelo {

enum class Language { Slovenian, English };

// One column of the caption table, in the order its steps are applied:
// Button1, Button2, Button3, CheckBox1 captions, the SLO and EN marks, and
// the filter text of the file type box.
struct CaptionTable {
  std::string_view button1;
  std::string_view button2;
  std::string_view button3;
  std::string_view check_box1;
  bool slo_checked;
  bool en_checked;
  std::string_view filter;
  // Not a caption step: the status bar's text while Make HTML runs, "%1"
  // the names done and "%2" all names; the second form where the total
  // takes the singular.
  std::string_view pass_progress;
  std::string_view pass_progress_singular;
};

extern const CaptionTable kSlovenianCaptions;
extern const CaptionTable kEnglishCaptions;
extern const CaptionTable kDesignCaptions;

const CaptionTable& CaptionsFor(Language language) noexcept;

// The status bar's progress text while Make HTML runs, as "120 of 300
// files": English takes the singular for a total of 1, Slovenian (genitive
// after "od") for a total ending in 01.
std::string PassProgressText(Language language, std::size_t done, std::size_t total);

// The stored value name and its two texts.
inline constexpr std::string_view kLanguageValueName = "jezik";

// Only the exact text "0" means Slovenian; anything else, the empty text of
// a missing value included, means English.
Language LanguageFromStored(std::string_view stored) noexcept;

// "1" while English is checked, "0" otherwise.
std::string_view StoredLanguage(bool en_checked) noexcept;

}  // namespace tarvelo
