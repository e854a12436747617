#include "index/wide_names.h"

#include "index/utf8.h"

namespace tarvelo {

std::size_t MarkedCharacterLength(std::string_view text, std::size_t pos, char32_t* cp) noexcept {
  if (pos >= text.size() || text[pos] != kWideMark || pos + 1 >= text.size()) return 0;
  const std::size_t length = DecodeUtf8(text, pos + 1, cp);
  if (length > 1) return 1 + length;
  // A lone surrogate, U+D800 to U+DFFF, in its three-byte form.
  if (text.size() - pos >= 4 && static_cast<unsigned char>(text[pos + 1]) == 0xED) {
    const auto b1 = static_cast<unsigned char>(text[pos + 2]);
    const auto b2 = static_cast<unsigned char>(text[pos + 3]);
    if (b1 >= 0xA0 && b1 <= 0xBF && (b2 & 0xC0) == 0x80) {
      *cp = 0xD000 | (static_cast<char32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
      return 4;
    }
  }
  return 0;
}

}  // namespace tarvelo
