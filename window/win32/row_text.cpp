#include "window/win32/row_text.h"

#include <algorithm>

#include "index/wide_names.h"

namespace tarvelo::win32 {

namespace {

// A row shows at most this much of its text; the list cuts it long before.
constexpr std::size_t kMostShown = 4096;

int TextWidth(HDC dc, std::wstring_view text) {
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return static_cast<int>(size.cx);
}

// The text shown for kept of its characters, cut on side.
std::wstring Kept(std::wstring_view text, std::size_t kept, ElideSide side) {
  static constexpr std::wstring_view kEllipsis = L"...";
  std::wstring shown;
  switch (side) {
    case ElideSide::kStart:
      shown.append(kEllipsis).append(text.substr(text.size() - kept));
      break;
    case ElideSide::kEnd:
      shown.append(text.substr(0, kept)).append(kEllipsis);
      break;
    case ElideSide::kMiddle: {
      const std::size_t head = (kept + 1) / 2;
      shown.append(text.substr(0, head))
          .append(kEllipsis)
          .append(text.substr(text.size() - (kept - head)));
      break;
    }
  }
  return shown;
}

// As ElideText (window/shared/elision.h), over the characters of the wide
// text that the row draws, so that no character is cut in two.
std::wstring ElideWide(std::wstring_view text, int room, ElideSide side, HDC dc) {
  if (!IsCut(TextWidth(dc, text), room)) return std::wstring(text);
  std::size_t low = 0;
  std::size_t high = text.size();
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (IsCut(TextWidth(dc, Kept(text, middle, side)), room)) {
      high = middle - 1;
    } else {
      low = middle;
    }
  }
  return Kept(text, low, side);
}

std::wstring ShownText(const std::string& text) {
  return RowText(std::string_view(text.data(), std::min(text.size(), kMostShown)));
}

}  // namespace

std::wstring RowText(std::string_view text) { return WideName(text); }

void DrawCutText(HDC dc, const std::string& text, const RECT& rect, ElideSide side) {
  const std::wstring shown = ElideWide(ShownText(text), rect.right - rect.left - kPlainTextLeft,
                                       side, dc);
  RECT room = rect;
  ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &room,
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
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  const int width = TextWidth(dc, ShownText(text));
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return IsCut(width, room);
}

}  // namespace tarvelo::win32
