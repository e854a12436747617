#include "fuzz/reference_scanner.h"

namespace tarvelo::reference {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

// An open text file over bytes in memory, offering exactly the operations
// the scan relies on.
class TextFile {
 public:
  explicit TextFile(std::string_view data) : data_(data) {}

  // True at the physical end and when the next byte is 0x1A.
  bool AtEnd() const {
    return pos_ >= data_.size() ||
           static_cast<unsigned char>(data_[pos_]) == kCtrlZ;
  }

  // The next byte, moving past it; at the end of data 0x1A, without moving.
  unsigned char ReadByte() {
    if (AtEnd()) return kCtrlZ;
    return static_cast<unsigned char>(data_[pos_++]);
  }

  std::size_t Position() const { return pos_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// ASCII-only upper-casing: a..z become A..Z, every other byte stays.
unsigned char Upper(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 32)
                                      : byte;
}

}  // namespace

Result Scan(std::string_view data) {
  static constexpr unsigned char kTagRest[] = {'T', 'I', 'T', 'L', 'E', '>'};
  Result result;
  TextFile file(data);
  while (!file.AtEnd()) {
    if (file.ReadByte() != '<') continue;
    bool matched = true;
    for (unsigned char expected : kTagRest) {
      // Every byte read here is used up, whether it matches or not.
      if (Upper(file.ReadByte()) != expected) {
        matched = false;
        break;
      }
    }
    if (!matched) continue;
    result.found = true;
    result.ended_in_capture = true;
    while (!file.AtEnd()) {
      unsigned char byte = file.ReadByte();
      result.text.push_back(static_cast<char>(byte));
      if (byte == '<') {
        result.ended_in_capture = false;
        break;
      }
    }
  }
  result.data_end = file.Position();
  return result;
}

}  // namespace tarvelo::reference
