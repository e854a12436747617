/*
 * Makes names such as ".a.txt.k3Zq9B" for "a.txt"; nothing here checks that a name is free.
 */
#include "index/temporary_name.h"

namespace tarvelo::platform {
namespace {

std::uint64_t Seed(std::uint64_t process_id) {
  std::random_device source;
  return (static_cast<std::uint64_t>(source()) << 32) ^ source() ^ process_id;
}

}  // namespace

TemporaryNames::TemporaryNames(std::uint64_t process_id) : random_(Seed(process_id)) {}

std::string TemporaryNames::Next(std::string_view final_name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".";
  name += final_name;
  name += '.';
  // The minus 1 leaves out the literal's closing zero byte, so the index runs from 0 to 61.
  for (int i = 0; i < 6; ++i) name += kLetters[random_() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace tarvelo::platform
