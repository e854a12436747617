// The INI text on its own: what a write makes of a file as a user, Qt or
// another program left it.
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelo::ini {
namespace {

// The before text goes through Parse, SetGeneral and Serialize, and the result must equal after
// byte for byte, so the blank line between sections and the plain LF line ends count too.
struct RewriteCase {
  const char* label;
  std::string before;
  std::string after;  // once "jezik" is set to "1"
};

TEST(IniFile, WriteKeepsWhatItCanReadAndDropsTheRest) {
  // A value already there keeps its place; a new one goes before the first name that sorts after
  // it. With a and prisoten, jezik lands between them; with z then a, it lands before z and those
  // two stay unsorted. Of a key named twice, the first place is kept.
  const RewriteCase cases[] = {
      {"empty", "", "[General]\njezik=1\n"},
      {"value replaced in its place", "[General]\nprisoten=ja\njezik=0\nverzija=1.0\n",
       "[General]\nprisoten=ja\njezik=1\nverzija=1.0\n"},
      {"new value in name order", "[General]\na=1\nprisoten=ja\n",
       "[General]\na=1\njezik=1\nprisoten=ja\n"},
      {"general section made first", "[Other]\nx=1\n", "[General]\njezik=1\n\n[Other]\nx=1\n"},
      {"values before any header are general", "prisoten=ja\n[Other]\nx=1\n",
       "[General]\njezik=1\nprisoten=ja\n\n[Other]\nx=1\n"},
      {"sections named twice are one", "[Other]\nx=1\n[General]\na=1\n[Other]\ny=2\n",
       "[Other]\nx=1\ny=2\n\n[General]\na=1\njezik=1\n"},
      {"header in other case", "[general]\njezik=0\n", "[General]\njezik=1\n"},
      {"a section called General", "[%General]\njezik=0\n",
       "[General]\njezik=1\n\n[%General]\njezik=0\n"},
      {"comments and stray lines dropped", "; note\n[General]\nstray\nb=2\njezik=0 ; old\n",
       "[General]\nb=2\njezik=1\n"},
      {"key named twice", "[General]\njezik=0\na=1\njezik=2\n", "[General]\njezik=1\na=1\n"},
      {"other values kept byte for byte", "[General]\na=\"x, y\"\nb=@Rect(0 0 1 1)\n",
       "[General]\na=\"x, y\"\nb=@Rect(0 0 1 1)\njezik=1\n"},
      {"quoted text over two lines", "[General]\na=\"one\ntwo\"\n",
       "[General]\na=\"one\ntwo\"\njezik=1\n"},
      {"file out of order stays so", "[General]\nz=1\na=1\n", "[General]\njezik=1\nz=1\na=1\n"},
      {"byte-order mark and CR LF", "\xEF\xBB\xBF[General]\r\njezik=0\r\na=1\r\n",
       "[General]\njezik=1\na=1\n"},
      {"escaped key", "[General]\nje%7Aik=0\n", "[General]\njezik=1\n"},
      {"header without its bracket", "[General\njezik=0\n", "[General]\njezik=1\n"},
      {"empty section dropped", "[Empty]\n[General]\njezik=0\n", "[General]\njezik=1\n"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The well_formed flag isn't checked here: a text with a broken header must still give a
    // document that can be written.
    Document document = Parse(c.before);
    SetGeneral(document, "jezik", "1");
    EXPECT_EQ(Serialize(document), c.after);
  }
}

// A broken header counts wherever it stands: the third text has a whole General section before it
// and still fails.
TEST(IniFile, OnlyABrokenHeaderMakesAFileUnreadable) {
  EXPECT_TRUE(Parse("[General]\nstray line\njezik=0\n").well_formed);
  EXPECT_TRUE(Parse("").well_formed);
  EXPECT_FALSE(Parse("[General]\njezik=0\n[Other\n").well_formed);
}

struct TextCase {
  std::string text;
  std::string raw;  // as the file holds it
};

// The escapes and quotes a text gets, as QSettings writes them.
TEST(IniFile, TextIsEscapedAsQSettingsWritesIt) {
  // A hex digit right after a \0 or \x escape is escaped too, or it would be read as part of that
  // escape: the 1 after \0 becomes \x31. The C++ literals are split for the same reason, and a
  // text holding a NUL needs its length given.
  const TextCase cases[] = {
      {"ja", "ja"},
      {"", ""},
      {"a, b", "\"a, b\""},
      {" 0", "\" 0\""},
      {"@x", "@@x"},
      {"x\"y\\z", "x\\\"y\\\\z"},
      {"\t\n", "\\t\\n"},
      {std::string("0\0" "1", 3), "@String(0\\0\\x31)"},
      {"\x01" "a", "\\x1\\x61"},
      {"\xC5\xA1", "\xC5\xA1"},
      {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(EscapedText(c.text), c.raw);
    const Value value = ReadValue(c.raw);
    EXPECT_EQ(value.kind, Value::Kind::kText);
    // The byte FF is not valid UTF-8, so it is written as U+FFFD, three bytes, and can't come back
    // as it was.
    EXPECT_EQ(value.text, c.text == "\xFF" ? std::string("\xEF\xBF\xBD") : c.text);
  }
}

}  // namespace
}  // namespace tarvelo::ini
