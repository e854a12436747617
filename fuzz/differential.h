// Runs the index core's title scanner and the byte-at-a-time reference over
// the same bytes and reports any disagreement. Shared by the libFuzzer target
// and the plain differential test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::differential {

// How the data is handed to the scanner: piece sizes taken in turn from
// pieces (0 feeds an empty piece), and the scanner's text limit.
struct Plan {
  std::vector<std::size_t> pieces;  // an empty list feeds the data whole
  std::size_t limit;
};

// The plan encoded in the leading bytes of a fuzz input. Returns how many
// bytes it took (at most 3); the rest of the input is the data.
std::size_t PlanFromBytes(const std::uint8_t* bytes, std::size_t size,
                          Plan& plan);

// Scans data with the core (cut as plan says, and once more whole through
// ScanTitleBytes) and with the reference. Returns an empty string when every
// result agrees, else a description of the first difference and the input.
std::string Compare(std::string_view data, const Plan& plan);

// Bytes written as a C string literal body, non-printing bytes as \xNN.
std::string Escaped(std::string_view bytes);

}  // namespace tarvelo::differential
