// libFuzzer target: the core's title scanner, fed in pieces chosen by the
// input's first bytes, against the byte-at-a-time reference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  tarvelo::differential::Plan plan;
  const std::size_t used =
      tarvelo::differential::PlanFromBytes(bytes, size, plan);
  const std::string_view data(reinterpret_cast<const char*>(bytes) + used,
                              size - used);
  const std::string diff = tarvelo::differential::Compare(data, plan);
  if (!diff.empty()) {
    std::fputs(diff.c_str(), stderr);
    std::abort();
  }
  return 0;
}
