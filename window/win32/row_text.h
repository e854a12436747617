// The text of an owner-drawn row of a list or a drop-down box: drawn cut to
// its room on the side window/shared/elision.h gives for its control, and
// the whole text as the tooltip where it is cut. Texts are the core's
// carried form (index/wide_names.h) and drawn by their characters through
// the wide calls, so that a name the ANSI code page can't hold shows as it
// is.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "window/shared/elision.h"

namespace tarvelo::win32 {

// Left of a row's text in a row without a picture.
inline constexpr int kPlainTextLeft = 2;

// The characters a row of the carried text shows (index/wide_names.h): a
// name, a line or a label, whatever the ANSI code page holds of it.
std::wstring RowText(std::string_view text);

// Draws text in rect, vertically centred, cut on side to fit its width.
void DrawCutText(HDC dc, const std::string& text, const RECT& rect, ElideSide side);

// Draws a row without a picture: background, text from kPlainTextLeft, focus.
void DrawTextRow(const DRAWITEMSTRUCT& item, const std::string& text, ElideSide side);

// Whether text, in control's font, is wider than room pixels.
bool TextIsCut(HWND control, const std::string& text, int room);

}  // namespace tarvelo::win32
