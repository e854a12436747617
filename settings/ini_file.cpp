/*
 * Turns INI text into a Document of sections and entries and back, and converts single keys and
 * values between their file form and plain UTF-8. Parse takes logical lines from NextLine, the two
 * sharing one read position, and files each key line through Store, which keeps the raw key and
 * value beside the unescaped key. Serialize writes those raw forms out again, so entries that were
 * not set keep their spelling, while comments are lost. SetGeneral escapes a new key and text and
 * goes through the same Store. Values stay raw until ReadValue decodes one.
 */
#include "settings/ini_file.h"

#include <cstdint>

#include "index/utf8.h"

namespace tarvelo::ini {
namespace {

// ---- UTF-8 and UTF-16 ----
// Qt holds texts as UTF-16 and escapes code units, so the reading rule is
// worked out on UTF-16 and turned back into UTF-8 at the end.

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp = NextCodePoint(bytes, pos);
    if (cp >= 0x10000) {
      // Splits a code point above U+FFFF into a surrogate pair: U+1F600 leaves 0xF600, whose upper
      // bits give 0xD83D and lower ten bits 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
}

std::u16string ToUtf16(std::string_view bytes) {
  std::u16string out;
  // Valid UTF-8 never needs more UTF-16 units than it has bytes: one byte gives one unit, four
  // bytes give two.
  out.reserve(bytes.size());
  AppendUtf16(out, bytes);
  return out;
}

// A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // The low half was used up with the high one; without this step it would be seen again as a
      // lone surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// ---- Characters ----

bool IsLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Wider than IsLineSpace by \v and \f: these are trimmed from keys and section names, but NextLine
// does not skip them at the start of a line.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Serves octal escapes too, where the caller turns down digits of 8 and above. Bytes must come in
// as unsigned char, so that those above 0x7F don't turn negative first.
int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool StartsWith(std::u16string_view text, std::string_view ascii) {
  if (text.size() < ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (text[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// Digits come out lowest first and are then written in reverse, without leading zeros: 0x1F fills
// the buffer with "f", "1" and gives "1f". The do loop runs at least once, so 0 gives "0".
void AppendHex(std::string& out, unsigned value, const char* digits) {
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = digits[value % 16];
    value /= 16;
  } while (value != 0);
  while (n > 0) out += buffer[--n];
}

// ---- Lines ----

// One logical line of the file: a "=" outside quotes marks a key line; a
// quoted text or a backslash may carry it over a line break; a ";" at its
// start makes a comment line, which is skipped, and one later (outside
// quotes) ends it.
struct Line {
  // Both start and equals count from the beginning of the whole data, so Parse subtracts start to
  // get a place within the line.
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t equals = std::string_view::npos;  // within the data
};

// Moves pos past the line found. Blank lines and comment lines are swallowed on the way, so false
// means the data has ended, not that a line was empty.
bool NextLine(std::string_view data, std::size_t& pos, Line& line) {
  const std::size_t n = data.size();
  // Begins afresh with each line, yet a quote left open carries the line over every break until
  // another quote or the end of the data.
  bool in_quotes = false;
  line.equals = std::string_view::npos;
  std::size_t start = pos;
  while (start < n && IsLineSpace(data[start])) ++start;
  std::size_t i = start;
  while (i < n) {
    const char c = data[i++];
    switch (c) {
      case '=':
        // Only the first "=" counts, so "a=b=c" has the key "a" and the value "b=c"; i already
        // stands one past the character.
        if (!in_quotes && line.equals == std::string_view::npos) line.equals = i - 1;
        break;
      case '\n':
      case '\r':
        if (i == start + 1) {
          ++start;
        } else if (!in_quotes) {
          --i;
          goto done;
        }
        break;
      case '\\':
        // The character after a backslash is consumed unseen, so \" does not toggle the quotes and
        // an escaped line break does not end the line. A two-character break, in either order,
        // goes as one.
        if (i < n) {
          const char escaped = data[i++];
          if (i < n && ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n'))) {
            ++i;
          }
        }
        break;
      case '"':
        in_quotes = !in_quotes;
        break;
      case ';':
        if (i == start + 1) {
          while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
          while (i < n && IsLineSpace(data[i])) ++i;
          // The line begins anew after the comment, on a character that is no blank, so several
          // comment lines in a row are passed in one call.
          start = i;
        } else if (!in_quotes) {
          // Stepping back leaves the ";" for the next call, which then finds it at its start and
          // skips it: "a=1;x" gives "a=1" first and the comment is dropped after.
          --i;
          goto done;
        }
        break;
      default:
        break;
    }
  }
done:
  pos = i;
  line.start = start;
  line.length = i - start;
  return line.length > 0;
}

// A key or section name as the file writes it: "\" stands for "/", "%XX"
// and "%UXXXX" for the character of that code.
std::string UnescapedKey(std::string_view raw) {
  const std::u16string decoded = ToUtf16(raw);
  const std::size_t size = decoded.size();
  std::u16string result;
  result.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    const char16_t c = decoded[i];
    if (c == '\\') {
      result += u'/';
      ++i;
      continue;
    }
    // A "%" at the very end stands for itself; this test also keeps the look at the next unit
    // below within bounds.
    if (c != '%' || i == size - 1) {
      result += c;
      ++i;
      continue;
    }
    std::size_t first = i + 1;
    std::size_t digits = 2;
    if (decoded[first] == 'U') {
      ++first;
      digits = 4;
    }
    unsigned value = 0;
    // Tells whether enough units are left before any is read: "%20" needs two and gives a blank,
    // "%U20AC" needs four and gives the euro sign.
    bool ok = first + digits <= size;
    for (std::size_t k = 0; ok && k < digits; ++k) {
      const int h = HexValue(decoded[first + k]);
      if (h < 0) ok = false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    if (!ok) {
      // Only the "%" is consumed here, so what follows is read as ordinary text and "%zz" stays
      // "%zz".
      result += u'%';
      ++i;
      continue;
    }
    // Surrogate halves may arrive as two escapes; "%UD83D%UDE00" becomes one character when ToUtf8
    // joins them at the end.
    result += static_cast<char16_t>(value);
    i = first + digits;
  }
  return ToUtf8(result);
}

// The name is ignored for the general section. The pointer leads into the vector and holds only
// until a section is added.
Section* FindSection(Document& document, bool general, std::string_view name) {
  for (Section& section : document.sections) {
    if (section.general == general && (general || section.name == name)) return &section;
  }
  return nullptr;
}

Section& GeneralSection(Document& document) {
  if (Section* general = FindSection(document, true, {})) return *general;
  Section section;
  section.general = true;
  // Goes to the front, so that its keys don't land under another header when the document is
  // written.
  document.sections.insert(document.sections.begin(), std::move(section));
  return document.sections.front();
}

// Where a key not yet in a section goes.
enum class Place { kLast, kInNameOrder };

void Store(Section& section, std::string key, std::string raw_key, std::string raw_value,
           Place place) {
  // Compares unescaped keys, so "a%20b" and "a b" are one entry. A match keeps its place but takes
  // the new spelling and value.
  for (Entry& entry : section.entries) {
    if (entry.key == key) {
      entry.raw_key = std::move(raw_key);
      entry.raw_value = std::move(raw_value);
      return;
    }
  }
  // In name order, a new key goes before the first one that sorts after it,
  // so that the keys of a file in name order, as Qt writes them, stay so.
  auto at = section.entries.begin();
  if (place == Place::kLast) at = section.entries.end();
  while (at != section.entries.end() && at->key <= key) ++at;
  section.entries.insert(at, {std::move(key), std::move(raw_key), std::move(raw_value)});
}

// ---- Values ----

// A raw value's text into text; true, and text unfinished, when an unquoted
// "," makes the value a list. Blanks around an unquoted text are dropped;
// escapes: \a \b \f \n \r \t \v
// \" \? \' \\, \x followed by hex digits, \ followed by octal digits (each a
// UTF-16 code unit), a backslash before a line break joins the lines; any
// other escaped character is dropped.
bool UnescapedValue(std::string_view raw, std::u16string& text) {
  bool in_quotes = false;
  bool quoted = false;
  const std::size_t n = raw.size();
  std::size_t i = 0;
  auto skip_spaces = [&] {
    while (i < n && (raw[i] == ' ' || raw[i] == '\t')) ++i;
  };
  // Trailing blanks of an unquoted text are dropped, but not those written
  // as escapes or before one, nor any when the text ends inside an escape.
  std::size_t chop_limit = 0;
  bool chop = true;
  // Takes as many digits as follow, with no limit, and keeps the low 16 bits: \x12345 gives
  // 0x2345. A digit outside the base ends it, so \18 gives U+0001 and then "8".
  auto numeric_escape = [&](int base, char16_t value) {
    for (;;) {
      if (i >= n) {
        chop = false;
        break;
      }
      const int digit = HexValue(static_cast<unsigned char>(raw[i]));
      if (digit < 0 || digit >= base) break;
      value = static_cast<char16_t>(value * base + digit);
      ++i;
    }
    text += value;
    chop_limit = text.size();
  };

  skip_spaces();
  while (i < n) {
    const char c = raw[i];
    if (c == '\\') {
      // A backslash with nothing after it adds no text, but it does keep the blanks before it.
      if (++i >= n) {
        chop = false;
        break;
      }
      const char e = raw[i++];
      static constexpr char kCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                           {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                           {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
      bool simple = false;
      for (const auto& code : kCodes) {
        if (e == code[0]) {
          text += static_cast<char16_t>(code[1]);
          simple = true;
          break;
        }
      }
      if (simple) {
        chop_limit = text.size();
      } else if (e == 'x') {
        if (i >= n) {
          chop = false;
          break;
        }
        if (HexValue(static_cast<unsigned char>(raw[i])) >= 0) {
          numeric_escape(16, 0);
          if (!chop) break;
        } else {
          // An \x without a hex digit after it adds nothing, and the next character is read as
          // usual.
          chop_limit = text.size();
        }
      } else if (e >= '0' && e <= '7') {
        numeric_escape(8, static_cast<char16_t>(e - '0'));
        if (!chop) break;
      } else {
        if ((e == '\n' || e == '\r') && i < n && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != e) {
          ++i;
        }
        chop_limit = text.size();
      }
    } else if (c == '"') {
      ++i;
      quoted = true;
      in_quotes = !in_quotes;
      if (!in_quotes) {
        // Blanks after a closing quote are dropped, so "a" "b" in two quoted pieces reads as ab.
        skip_spaces();
        chop_limit = text.size();
      }
    } else if (c == ',' && !in_quotes) {
      return true;  // a list, whatever its items
    } else {
      // Starts one past i because a quoted "," comes here as plain text; searching from i itself
      // would stop at once and never move on. Converting the whole run together keeps multi-byte
      // characters in one piece.
      std::size_t j = i + 1;
      while (j < n && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',') ++j;
      AppendUtf16(text, raw.substr(i, j - i));
      i = j;
    }
  }
  // One quote anywhere turns trimming off for the whole value. Otherwise chop_limit guards the
  // escapes: a\t followed by two blanks loses the blanks and keeps the tab.
  if (chop && !quoted) {
    while (text.size() > chop_limit && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
  }
  return false;
}

// The number of arguments of "@Rect(0 0 1 1)" and the like: the items
// between the "(" at open and the end, separated by single blanks.
std::size_t ArgumentCount(std::u16string_view text, std::size_t open) {
  // Each blank ends one argument and the ")" ends the last, so "0 0 1 1)" counts three blanks and
  // one bracket, which makes 4.
  std::size_t count = 0;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == u' ' || text[i] == u')') ++count;
  }
  return count;
}

}  // namespace

Document Parse(std::string_view data) {
  Document document;
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  Section* current = nullptr;
  std::size_t pos = 0;
  Line line;
  while (NextLine(data, pos, line)) {
    const std::string_view text = data.substr(line.start, line.length);
    if (text.front() == '[') {
      std::size_t close = text.find(']');
      if (close == std::string_view::npos) {
        document.well_formed = false;
        // The rest of the line then serves as the name, and the keys below still get a section.
        close = text.size();
      }
      const std::string_view raw_name = Trimmed(text.substr(1, close - 1));
      const bool general = EqualsIgnoringCase(raw_name, "general");
      std::string name;
      // "[%General]" is an ordinary section that happens to be called General. Its raw name keeps
      // the "%", so it is written back apart from the general one.
      if (EqualsIgnoringCase(raw_name, "%general")) {
        name = std::string(raw_name.substr(1));
      } else if (!general) {
        name = UnescapedKey(raw_name);
      }
      current = FindSection(document, general, name);
      if (current == nullptr) {
        Section section;
        section.general = general;
        section.raw_name = general ? std::string() : std::string(raw_name);
        section.name = std::move(name);
        document.sections.push_back(std::move(section));
        // Taken again after the insertion, since a growing vector moves its sections.
        current = &document.sections.back();
      }
      continue;
    }
    if (line.equals == std::string_view::npos) continue;  // not a key line
    const std::size_t equals = line.equals - line.start;
    const std::string_view raw_key = Trimmed(text.substr(0, equals));
    if (current == nullptr) current = &GeneralSection(document);
    // The value is kept from just after "=", blanks and quotes included; trimming and unescaping
    // wait for ReadValue.
    Store(*current, UnescapedKey(raw_key), std::string(raw_key),
          std::string(text.substr(equals + 1)), Place::kLast);
  }
  return document;
}

std::string Serialize(const Document& document) {
  std::string out;
  bool first = true;
  for (const Section& section : document.sections) {
    if (section.entries.empty()) continue;
    if (!first) out += '\n';
    first = false;
    out += '[';
    out += section.general ? std::string_view("General") : std::string_view(section.raw_name);
    out += "]\n";
    for (const Entry& entry : section.entries) {
      // Raw forms already carry their escapes; escaping them here would do it twice.
      out += entry.raw_key;
      out += '=';
      out += entry.raw_value;
      out += '\n';
    }
  }
  return out;
}

// Expects the unescaped key and returns a copy of the value still in file form, to be decoded with
// ReadValue.
std::optional<std::string> FindGeneral(const Document& document, std::string_view key) {
  for (const Section& section : document.sections) {
    if (!section.general) continue;
    for (const Entry& entry : section.entries) {
      if (entry.key == key) return entry.raw_value;
    }
  }
  return std::nullopt;
}

void SetGeneral(Document& document, std::string_view key, std::string_view text) {
  Store(GeneralSection(document), std::string(key), EscapedKey(key), EscapedText(text),
        Place::kInNameOrder);
}

Value ReadValue(std::string_view raw_value) {
  Value value;
  std::u16string text;
  if (UnescapedValue(raw_value, text)) {
    value.kind = Value::Kind::kOther;
    return value;
  }
  std::u16string_view s = text;
  if (!s.empty() && s.front() == u'@') {
    if (s.back() == u')') {
      if (StartsWith(s, "@ByteArray(")) {
        // "@ByteArray(" has 11 characters, so a length of 12 means that the closing bracket
        // follows at once.
        value.kind = s.size() == 12 ? Value::Kind::kEmpty : Value::Kind::kOther;
        return value;
      }
      if (StartsWith(s, "@String(")) {
        // Cuts 8 characters in front and the ")" behind: "@String(ab)" has 11, which leaves 2,
        // "ab".
        value.text = ToUtf8(s.substr(8, s.size() - 9));
        return value;
      }
      // The number passed is the index of the "(". With another count of arguments the value stays
      // plain text, as "@Size(1)" does.
      if (StartsWith(s, "@Variant(") || StartsWith(s, "@DateTime(") ||
          (StartsWith(s, "@Rect(") && ArgumentCount(s, 5) == 4) ||
          (StartsWith(s, "@Size(") && ArgumentCount(s, 5) == 2) ||
          (StartsWith(s, "@Point(") && ArgumentCount(s, 6) == 2)) {
        value.kind = Value::Kind::kOther;
        return value;
      }
      if (s == u"@Invalid()") {
        value.kind = Value::Kind::kEmpty;
        return value;
      }
    }
    // "@@home" reads as "@home", while a single "@" before an unknown name is kept as it is.
    if (StartsWith(s, "@@")) s.remove_prefix(1);
  }
  value.text = ToUtf8(s);
  return value;
}

std::string EscapedText(std::string_view text) {
  // Made valid UTF-8 first, as Qt's own text would be.
  std::string valid = ToUtf8(ToUtf16(text));
  std::string typed;
  // Text with a NUL is wrapped, and ReadValue takes the wrapper off again.
  if (valid.find('\0') != std::string::npos) {
    typed = "@String(" + valid + ")";
  } else if (!valid.empty() && valid.front() == '@') {
    // Without the doubled "@", a text such as "@Invalid()" would read back as a type and not as
    // itself.
    typed = "@" + valid;
  } else {
    typed = std::move(valid);
  }

  std::string out;
  out.reserve(typed.size() + 8);
  bool needs_quotes = false;
  bool escape_next_if_digit = false;
  for (const char c : typed) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ';' || c == ',' || c == '=') needs_quotes = true;
    // A hex digit right after a numeric escape would be read as part of it, so it is escaped as
    // well: U+0001 and "bc" give \x1\x62\x63. The flag stays set because each of these is again
    // such an escape.
    if (escape_next_if_digit && HexValue(byte) >= 0) {
      out += "\\x";
      AppendHex(out, byte, kHexLower);
      continue;
    }
    escape_next_if_digit = false;
    switch (c) {
      case '\0': out += "\\0"; escape_next_if_digit = true; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      default:
        if (byte <= 0x1F) {
          out += "\\x";
          AppendHex(out, byte, kHexLower);
          escape_next_if_digit = true;
        } else {
          out += c;  // bytes of UTF-8 sequences too
        }
    }
  }
  // Unquoted, a "," would make a list, a ";" would start a comment, and blanks at the ends would
  // be dropped. Tabs are already written as \t here, so only the blank itself matters.
  if (needs_quotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
    out.insert(out.begin(), '"');
    out += '"';
  }
  return out;
}

std::string EscapedKey(std::string_view key) {
  std::string out;
  // Works on UTF-16 units, so a character above U+FFFF becomes two "%U" escapes. A backslash in
  // the key becomes "%5C", which keeps it apart from the one that stands for "/".
  for (const char16_t c : ToUtf16(key)) {
    if (c == u'/') {
      out += '\\';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else if (c <= 0xFF) {
      out += '%';
      out += kHexUpper[c / 16];
      out += kHexUpper[c % 16];
    } else {
      out += "%U";
      // Writes four digits from the highest down, as UnescapedKey expects: U+010D gives "%U010D".
      for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(c >> shift) & 0xF];
    }
  }
  return out;
}

}  // namespace tarvelo::ini
