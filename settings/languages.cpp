/*
 * Holds the interface texts, picks a column by language, fills in the progress text and maps the
 * language setting from and to its stored digit. PassProgressText gets its column through
 * CaptionsFor, which never hands out the design column.
 */
#include "settings/languages.h"

namespace tarvelo {

// Filled by position, so the order must follow the fields of CaptionTable; two swapped texts would
// still compile.
const CaptionTable kSlovenianCaptions = {
    "Naredi HTML",
    "Shrani index!!s.html",
    "Očisti seznam",
    "Uporabi polno pot",
    true,
    false,
    "Vse datoteke (*.*)|*.*|HTML (*.htm, *.html)|*.htm*|Tekst (*.txt)|*.txt|"
    "Slike GIF (*.gif)|*.gif|Slike JPG (*.jpg)|*.jp*",
    "%1 od %2 datotek",
    "%1 od %2 datoteke",
};

const CaptionTable kEnglishCaptions = {
    "Make HTML",
    "Save index!!s.html",
    "Clear the list",
    "Use full path",
    false,
    true,
    "All files (*.*)|*.*|HTML (*.htm, *.html)|*.htm*|Text files(*.txt)|*.txt|"
    "GIF pictures(*.gif)|*.gif|JPG pictures(*.jpg)|*.jp*",
    "%1 of %2 files",
    "%1 of %2 file",
};

const CaptionTable kDesignCaptions = {
    "Naredi HTML",
    "Shrani index!!s.html",
    "Očisti seznam",
    "Polna pot",
    true,
    false,
    "All files (*.*)|*.*|html|*.htm*|gif|*.gif|jpg|*.jp*",
    "%1 od %2 datotek",
    "%1 od %2 datoteke",
};

const CaptionTable& CaptionsFor(Language language) noexcept {
  return language == Language::Slovenian ? kSlovenianCaptions : kEnglishCaptions;
}

std::string PassProgressText(Language language, std::size_t done, std::size_t total) {
  const CaptionTable& table = CaptionsFor(language);
  // In Slovenian 1, 101 and 201 take the singular form, but 11 and 21 do not.
  const bool singular = language == Language::English ? total == 1 : total % 100 == 1;
  const std::string_view form = singular ? table.pass_progress_singular : table.pass_progress;
  std::string text;
  for (std::size_t i = 0; i < form.size(); ++i) {
    // A "%" before anything but 1 or 2 is copied as it stands, and the length test covers one at
    // the end.
    if (form[i] == '%' && i + 1 < form.size() && (form[i + 1] == '1' || form[i + 1] == '2')) {
      text += std::to_string(form[i + 1] == '1' ? done : total);
      ++i;
    } else {
      text += form[i];
    }
  }
  return text;
}

Language LanguageFromStored(std::string_view stored) noexcept {
  return stored == "0" ? Language::Slovenian : Language::English;
}

std::string_view StoredLanguage(bool en_checked) noexcept { return en_checked ? "1" : "0"; }

}  // namespace tarvelo
