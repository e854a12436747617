// Whether the program can open a display before Qt is asked to: Qt aborts
// when its platform plugin finds none, where a plain message and exit code
// 1 are wanted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// The environment that decides which display Qt opens.
struct DisplayEnvironment {
  std::string qpa_platform;     // QT_QPA_PLATFORM
  std::string display;          // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string runtime_dir;      // XDG_RUNTIME_DIR
};

// The process's own values of those variables.
DisplayEnvironment CurrentDisplayEnvironment();

// The platform plugins Qt will try, in order: the ";"-separated names of
// QT_QPA_PLATFORM without their ":options", or, where it is unset,
// "wayland" then "xcb" (whichever of the two the session offers).
std::vector<std::string> PlatformCandidates(std::string_view qpa_platform);

// Whether an X server answers at display (an X11 connection is tried).
bool CanConnectX11(const std::string& display);

// Whether a Wayland compositor's socket is there: WAYLAND_DISPLAY, a name
// under the runtime folder or an absolute path ("wayland-0" when unset).
bool HasWaylandSocket(const DisplayEnvironment& env, bool default_name);

// Whether one of the candidate plugins can open its display. Plugins that
// need none (offscreen, minimal, vnc, linuxfb, eglfs and the like) can.
bool CanOpenDisplay(const DisplayEnvironment& env);

// The line printed on stderr when no display can be opened.
inline constexpr std::string_view kNoDisplayMessage = "tarvelo: cannot open the display";

}  // namespace tarvelo
