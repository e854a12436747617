// The INI text of a Linux settings file, in the format Qt's QSettings reads
// and writes (IniFormat), so that files written by earlier versions of the
// program, and by hand, read the same. Pure text handling: no file access.
//
// The format: "[Section]" header lines, "key=value" lines, ";" comments;
// keys before any header and those under "[General]" belong to the general
// section, where the program keeps its values. A value is a text with C-like
// escapes, may be quoted, and is a list when an unquoted "," splits it;
// texts that start with "@" name a type ("@ByteArray(...)", "@Invalid()",
// "@String(...)", "@Variant(...)", ...), "@@" escapes a leading "@".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::ini {

struct Entry {
  std::string key;        // unescaped, UTF-8
  std::string raw_key;    // as in the file
  std::string raw_value;  // the bytes after "=", as in the file
};

struct Section {
  bool general = false;     // the general section, written "[General]"
  std::string raw_name;     // between "[" and "]", trimmed; empty for general
  std::string name;         // raw_name unescaped, by which sections are told apart
  std::vector<Entry> entries;  // in file order; a repeated key keeps its place
};

struct Document {
  std::vector<Section> sections;  // in order of first appearance
  bool well_formed = true;        // false when a section header lacks its "]"
};

// Reads data as Qt does: a UTF-8 byte-order mark is skipped, lines without
// "=" are dropped, a section named twice is one section, a key named twice
// takes its last value. Never fails; well_formed tells whether it could
// read every header.
Document Parse(std::string_view data);

// The text of document: the sections that hold entries, "[header]" then one
// "key=value" line each, a blank line between sections; lines end in "\n".
std::string Serialize(const Document& document);

// The raw value of key in the general section, if it is there.
std::optional<std::string> FindGeneral(const Document& document, std::string_view key);

// Stores text (UTF-8) as the value of key in the general section: in the
// place of an existing entry, else before the first key that sorts after
// it; a general section is made, first in the file, when there is none.
void SetGeneral(Document& document, std::string_view key, std::string_view text);

// What a raw value holds, read as Qt's QSettings reads it.
struct Value {
  enum class Kind {
    kText,     // a text (also "@String(...)"), in text
    kEmpty,    // no data: "@Invalid()" or an empty "@ByteArray()"
    kOther,    // a list, a byte array with data, a number, a rectangle, ...
  };
  Kind kind = Kind::kText;
  std::string text;  // UTF-8, NULs kept
};
Value ReadValue(std::string_view raw_value);

// The raw value that reads back as text (UTF-8; invalid sequences become
// U+FFFD), escaped and quoted the way Qt writes a text.
std::string EscapedText(std::string_view text);

// The key as a file names it ("/" becomes "\", bytes other than letters,
// digits, "_", "-" and "." become "%XX").
std::string EscapedKey(std::string_view key);

}  // namespace tarvelo::ini
