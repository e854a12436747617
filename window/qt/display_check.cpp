/*
 * Predicts whether Qt will find a display by walking the platform plugins it would try and testing
 * each in turn. The environment is read once into a DisplayEnvironment, and CanOpenDisplay works
 * from that copy. X11 is tested with a real connection, Wayland only by the presence of its
 * socket. Where a test can't be made, the answer is yes, so that Qt decides.
 */
#include "window/qt/display_check.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvelo {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsSocket(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
  return {Env("QT_QPA_PLATFORM"), Env("DISPLAY"), Env("WAYLAND_DISPLAY"),
          Env("XDG_RUNTIME_DIR")};
}

// Empty entries are dropped: "wayland;;xcb:opt" gives "wayland" and "xcb". An empty string makes
// one pass, adds nothing and falls through to the default pair.
std::vector<std::string> PlatformCandidates(std::string_view qpa_platform) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= qpa_platform.size()) {
    std::size_t end = qpa_platform.find(';', start);
    if (end == std::string_view::npos) end = qpa_platform.size();
    std::string_view entry = qpa_platform.substr(start, end - start);
    entry = entry.substr(0, entry.find(':'));
    if (!entry.empty()) names.emplace_back(entry);
    start = end + 1;
  }
  if (names.empty()) names = {"wayland", "xcb"};
  return names;
}

bool CanConnectX11(const std::string& display) {
  if (display.empty()) return false;
  // libxcb is what Qt's own plugin opens the display with; load it only for
  // this test so that the program does not link it.
  void* library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!library) return true;  // can't tell: leave it to Qt
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
  // Stays true when a symbol is missing, the same answer as for a missing library.
  bool reachable = true;
  if (connect && has_error && disconnect) {
    void* connection = connect(display.c_str(), nullptr);
    // xcb_connect reports failure through the connection's error state, and even a failed
    // connection must be passed to xcb_disconnect to be freed.
    reachable = connection && has_error(connection) == 0;
    if (connection) disconnect(connection);
  }
  ::dlclose(library);
  return reachable;
}

bool HasWaylandSocket(const DisplayEnvironment& env, bool default_name) {
  std::string name = env.wayland_display;
  if (name.empty()) {
    if (!default_name) return false;
    name = "wayland-0";
  }
  if (name.front() == '/') return IsSocket(name);
  if (env.runtime_dir.empty()) return false;
  return IsSocket(env.runtime_dir + "/" + name);
}

bool CanOpenDisplay(const DisplayEnvironment& env) {
  // With QT_QPA_PLATFORM empty and no WAYLAND_DISPLAY, "wayland" fails and "xcb" is tried next;
  // with it set to "wayland", the socket "wayland-0" is looked for instead.
  const bool defaults = env.qpa_platform.empty();
  for (const std::string& name : PlatformCandidates(env.qpa_platform)) {
    if (name == "xcb") {
      if (CanConnectX11(env.display)) return true;
    } else if (name == "wayland" || name.rfind("wayland-", 0) == 0) {
      // Without QT_QPA_PLATFORM only a compositor the session names counts.
      if (HasWaylandSocket(env, !defaults)) return true;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace tarvelo
