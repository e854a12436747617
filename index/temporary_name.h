// Names for the temporary file a replacement is written to before it is
// renamed into place: "." (hidden), the final name, "." and six random
// letters or digits, so that it lies in the same folder and shows what it is
// for. Shared by the index file and the settings file writers.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace tarvelo::platform {

class TemporaryNames {
 public:
  // How many names to try before giving up on creating one.
  static constexpr int kAttempts = 100;

  // process_id keeps two processes started with the same random seed apart.
  explicit TemporaryNames(std::uint64_t process_id);

  std::string Next(std::string_view final_name);

 private:
  std::mt19937_64 random_;
};

}  // namespace tarvelo::platform
