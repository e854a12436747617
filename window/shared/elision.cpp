#include "window/shared/elision.h"

namespace tarvelo {

namespace {

// The shown form that keeps kept bytes of text.
std::string Kept(std::string_view text, std::size_t kept, ElideSide side,
                 std::string_view ellipsis) {
  std::string shown;
  switch (side) {
    case ElideSide::kStart:
      shown.append(ellipsis).append(text.substr(text.size() - kept));
      break;
    case ElideSide::kEnd:
      shown.append(text.substr(0, kept)).append(ellipsis);
      break;
    case ElideSide::kMiddle: {
      const std::size_t head = (kept + 1) / 2;
      shown.append(text.substr(0, head)).append(ellipsis).append(text.substr(text.size() - (kept - head)));
      break;
    }
  }
  return shown;
}

}  // namespace

std::string ElideText(std::string_view text, int room, ElideSide side,
                      const std::function<int(std::string_view)>& measure,
                      std::string_view ellipsis) {
  if (!IsCut(measure(text), room)) return std::string(text);
  // The most bytes that fit, found by halving: widths grow with the bytes
  // kept.
  std::size_t low = 0;
  std::size_t high = text.size();
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (IsCut(measure(Kept(text, middle, side, ellipsis)), room)) {
      high = middle - 1;
    } else {
      low = middle;
    }
  }
  return Kept(text, low, side, ellipsis);
}

}  // namespace tarvelo
