// UTF-8 in both directions, for the few places that look at characters:
// the name order, the settings file's texts and the Windows-1250 captions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelo {

// Length of the valid UTF-8 sequence at text[pos], its code point in *cp;
// 0 when the byte there starts no valid sequence (a stray continuation
// byte, an overlong form, a surrogate, a value past U+10FFFF, a cut one).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t* cp);

// The code point at text[pos], moving pos past it; a byte that starts no
// valid sequence gives U+FFFD and moves pos by one.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Appends value in the UTF-8 form. Values up to 21 bits are written in the
// same forms, so that comparing the bytes of such texts compares values.
void AppendUtf8(std::string& out, char32_t value);

}  // namespace tarvelo
