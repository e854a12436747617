// A deliberately plain title scanner used as the oracle of the differential
// tests: it walks the data one byte at a time through the same four text-file
// operations the scan is defined by (open, end-of-data test, read one byte,
// close), with no buffers and no searching. It shares no code with the
// index core.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelo::reference {

struct Result {
  bool found = false;             // at least one "<TITLE>" tag matched
  std::string text;               // every capture, joined, unbounded
  bool ended_in_capture = false;  // the end of data came inside a capture
  std::size_t data_end = 0;       // offset of the first 0x1A, or the size
};

// Scans data as if it were a file's whole content.
Result Scan(std::string_view data);

}  // namespace tarvelo::reference
