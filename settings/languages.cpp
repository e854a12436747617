#include "settings/languages.h"

namespace tarvelo {

const CaptionTable kSlovenianCaptions = {
    "Naredi HTML",
    "Shrani index!!s.html",
    "Očisti seznam",
    "Uporabi polno pot",
    true,
    false,
    "Vse datoteke (*.*)|*.*|HTML (*.htm, *.html)|*.htm*|Tekst (*.txt)|*.txt|"
    "Slike GIF (*.gif)|*.gif|Slike JPG (*.jpg)|*.jp*",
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
};

const CaptionTable kDesignCaptions = {
    "Naredi HTML",
    "Shrani index!!s.html",
    "Očisti seznam",
    "Polna pot",
    true,
    false,
    "All files (*.*)|*.*|html|*.htm*|gif|*.gif|jpg|*.jp*",
};

const CaptionTable& CaptionsFor(Language language) noexcept {
  return language == Language::Slovenian ? kSlovenianCaptions : kEnglishCaptions;
}

Language LanguageFromStored(std::string_view stored) noexcept {
  return stored == "0" ? Language::Slovenian : Language::English;
}

std::string_view StoredLanguage(bool en_checked) noexcept { return en_checked ? "1" : "0"; }

}  // namespace tarvelo
