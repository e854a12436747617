#include "window/win32/row_text.h"

namespace tarvelo::win32 {

namespace {

int TextWidth(HDC dc, std::string_view text) {
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  return static_cast<int>(size.cx);
}

}  // namespace

void DrawCutText(HDC dc, const std::string& text, const RECT& rect, ElideSide side) {
  // A row shows at most this much of its line; the list cuts it long before.
  const std::string_view shown_part(text.data(), std::min<std::size_t>(text.size(), 4096));
  const std::string shown =
      ElideText(shown_part, rect.right - rect.left - kPlainTextLeft, side,
                [dc](std::string_view part) { return TextWidth(dc, part); });
  RECT room = rect;
  ::DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &room,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
}

void DrawTextRow(const DRAWITEMSTRUCT& item, const std::string& text, ElideSide side) {
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  ::FillRect(dc, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT rect = item.rcItem;
  rect.left += kPlainTextLeft;
  DrawCutText(dc, text, rect, side);
  if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &item.rcItem);
}

bool TextIsCut(HWND control, const std::string& text, int room) {
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)));
  const int width = TextWidth(dc, std::string_view(text.data(), std::min<std::size_t>(text.size(), 4096)));
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return IsCut(width, room);
}

}  // namespace tarvelo::win32
