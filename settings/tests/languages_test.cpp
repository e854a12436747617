// The caption tables as data, and the stored language's two rules.
#include "settings/languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo {
namespace {

struct CaptionRow {
  const char* step;
  // A pointer to member, so that one row picks the same caption out of all three tables.
  std::string_view CaptionTable::*field;
  const char* slovenian;
  const char* english;
  const char* design;
};

// One row per captioned step, with the texts as the window must show them.
TEST(CaptionTables, EveryCaptionStepHoldsItsTexts) {
  // The design captions are a set of their own: they match the Slovenian ones except for
  // CheckBox1, which is shorter there.
  const CaptionRow rows[] = {
      {"Button1", &CaptionTable::button1, "Naredi HTML", "Make HTML", "Naredi HTML"},
      {"Button2", &CaptionTable::button2, "Shrani index!!s.html", "Save index!!s.html",
       "Shrani index!!s.html"},
      {"Button3", &CaptionTable::button3, "O\xC4\x8Disti seznam", "Clear the list",
       "O\xC4\x8Disti seznam"},
      {"CheckBox1", &CaptionTable::check_box1, "Uporabi polno pot", "Use full path",
       "Polna pot"},
  };
  for (const CaptionRow& row : rows) {
    SCOPED_TRACE(row.step);
    EXPECT_EQ(kSlovenianCaptions.*row.field, row.slovenian);
    EXPECT_EQ(kEnglishCaptions.*row.field, row.english);
    EXPECT_EQ(kDesignCaptions.*row.field, row.design);
  }
}

// The design table carries the Slovenian mark, so its marks agree with those of the Slovenian
// table.
TEST(CaptionTables, ExactlyOneMarkIsCheckedInEachTable) {
  EXPECT_TRUE(kSlovenianCaptions.slo_checked);
  EXPECT_FALSE(kSlovenianCaptions.en_checked);
  EXPECT_FALSE(kEnglishCaptions.slo_checked);
  EXPECT_TRUE(kEnglishCaptions.en_checked);
  EXPECT_TRUE(kDesignCaptions.slo_checked);
  EXPECT_FALSE(kDesignCaptions.en_checked);
}

// Description and mask pairs of a filter text.
std::vector<std::pair<std::string, std::string>> Pairs(std::string_view filter) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    const size_t bar = filter.find('|', at);
    // At the last part bar is npos, and substr cuts the oversized count at the end of the text. An
    // empty filter or a trailing bar therefore gives an empty last part instead of being passed
    // over.
    parts.emplace_back(filter.substr(at, bar - at));
    if (bar == std::string_view::npos) break;
    at = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  // An odd number of parts means a description without its mask. It is kept with a marker so that
  // the comparison fails visibly: "a|b|c" gives (a, b) and (c, <no mask>).
  if (parts.size() % 2 != 0) pairs.emplace_back(parts.back(), "<no mask>");
  return pairs;
}

TEST(CaptionTables, FilterTextsGiveTheirEntries) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const Entries slovenian = {{"Vse datoteke (*.*)", "*.*"},
                             {"HTML (*.htm, *.html)", "*.htm*"},
                             {"Tekst (*.txt)", "*.txt"},
                             {"Slike GIF (*.gif)", "*.gif"},
                             {"Slike JPG (*.jpg)", "*.jp*"}};
  const Entries english = {{"All files (*.*)", "*.*"},
                           {"HTML (*.htm, *.html)", "*.htm*"},
                           {"Text files(*.txt)", "*.txt"},
                           {"GIF pictures(*.gif)", "*.gif"},
                           {"JPG pictures(*.jpg)", "*.jp*"}};
  // There is no *.txt entry here, so gif stands third, but fourth in the other two lists: a
  // position in one list doesn't name the same entry in another.
  const Entries design = {
      {"All files (*.*)", "*.*"}, {"html", "*.htm*"}, {"gif", "*.gif"}, {"jpg", "*.jp*"}};
  EXPECT_EQ(Pairs(kSlovenianCaptions.filter), slovenian);
  EXPECT_EQ(Pairs(kEnglishCaptions.filter), english);
  EXPECT_EQ(Pairs(kDesignCaptions.filter), design);
}

TEST(CaptionTables, CaptionsForPicksTheLanguagesTable) {
  // Addresses are compared, so CaptionsFor must return a reference to the constant table itself; a
  // copy with equal texts would fail.
  EXPECT_EQ(&CaptionsFor(Language::Slovenian), &kSlovenianCaptions);
  EXPECT_EQ(&CaptionsFor(Language::English), &kEnglishCaptions);
}

TEST(StoredLanguage, OnlyTheExactTextZeroMeansSlovenian) {
  struct Case {
    std::string stored;
    Language expected;
  };
  // The length counts as well as the characters: "0" followed by a NUL is two bytes long and so
  // means English. LoadSettingsString cuts its text at the first NUL and would turn that same
  // value into "0", which means Slovenian. The row "O" is the letter, not the digit.
  const Case cases[] = {
      {"0", Language::Slovenian},
      {"1", Language::English},
      {"", Language::English},
      {"00", Language::English},
      {" 0", Language::English},
      {"0 ", Language::English},
      {"O", Language::English},
      {"2", Language::English},
      {std::string("0\0", 2), Language::English},
      {std::string("\0", 1), Language::English},
  };
  for (const Case& c : cases) {
    // The length is printed because a NUL or a blank at the end is hard to see in the text alone.
    SCOPED_TRACE("stored: \"" + c.stored + "\" of length " + std::to_string(c.stored.size()));
    EXPECT_EQ(LanguageFromStored(c.stored), c.expected);
  }
}

// The argument is the state of the English mark. The last two checks tie both functions together:
// what one gives to be stored, the other must read back as the same language.
TEST(StoredLanguage, OnlyTheEnglishMarkDecidesTheText) {
  EXPECT_EQ(StoredLanguage(true), "1");
  EXPECT_EQ(StoredLanguage(false), "0");
  EXPECT_EQ(LanguageFromStored(StoredLanguage(true)), Language::English);
  EXPECT_EQ(LanguageFromStored(StoredLanguage(false)), Language::Slovenian);
}

TEST(PassProgressText, BothLanguagesWithTheirNumberForms) {
  struct Case {
    Language language;
    std::size_t done;
    std::size_t total;
    std::string text;
  };
  // The noun follows total, not done: "1 of 2 files" stays plural. English has the singular for a
  // total of 1 alone, so 101 takes "files". The Slovenian rows fit a rule on the last two digits:
  // 1 and 101 leave 1 and take "datoteke", while 111 leaves 11 and takes "datotek".
  const Case cases[] = {
      {Language::English, 120, 300, "120 of 300 files"},
      {Language::English, 0, 1, "0 of 1 file"},
      {Language::English, 1, 2, "1 of 2 files"},
      {Language::English, 0, 101, "0 of 101 files"},
      {Language::Slovenian, 120, 300, "120 od 300 datotek"},
      {Language::Slovenian, 0, 1, "0 od 1 datoteke"},
      {Language::Slovenian, 1, 2, "1 od 2 datotek"},
      {Language::Slovenian, 7, 101, "7 od 101 datoteke"},
      {Language::Slovenian, 7, 111, "7 od 111 datotek"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PassProgressText(c.language, c.done, c.total), c.text);
  }
}

}  // namespace
}  // namespace tarvelo
