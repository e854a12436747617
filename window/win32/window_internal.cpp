#include "window/win32/window_internal.h"

#include <algorithm>

namespace tarvelo::win32 {

std::wstring Wide1250(const std::string& bytes) {
  std::wstring wide(bytes.size() + 1, L'\0');
  const int length = ::MultiByteToWideChar(1250, 0, bytes.data(), static_cast<int>(bytes.size()),
                                           wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

void SetWindowText1250(HWND window, const std::string& bytes) {
  ::SetWindowTextW(window, Wide1250(bytes).c_str());
}

std::string WindowText1250(HWND window) {
  std::wstring wide(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  wide.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, wide.data(), static_cast<int>(wide.size()))));
  std::string bytes(wide.size() * 2 + 1, '\0');
  const int length = ::WideCharToMultiByte(1250, 0, wide.data(), static_cast<int>(wide.size()),
                                           bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                           nullptr);
  bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return bytes;
}

HFONT DesignFont(int pixel_height, BYTE charset) {
  return ::CreateFontA(-std::max(pixel_height, 1), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
}
}  // namespace tarvelo::win32
