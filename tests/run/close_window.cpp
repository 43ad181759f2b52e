// End-to-end check of a normal run under a display: the program opens its
// window at 1600 x 960 with a minimum of 960 x 600 and the class "kestrova",
// shows its title, closes when the window manager asks it to (no unsaved changes, so no
// prompt), exits 0 and has saved its settings into the user's store on the way
// out, keeping what it read there at start.
// Usage: close_window <program> <scratch folder>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "idle_log.h"
#include "x11_window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kvx::run::find_kestrova;
using kvx::run::kPatience;
using kvx::run::wait_exit;

int fail(const std::string& why) {
  std::fprintf(stderr, "close_window: %s\n", why.c_str());
  return 1;
}

// The window's size, minimum size and class, as a window manager reads them;
// empty when they are right (the display's scale is 1 under the test server).
std::string window_setup_fault(Display* d, Window w) {
  std::string fault;
  XWindowAttributes attr{};
  if (!XGetWindowAttributes(d, w, &attr) || attr.width != 1600 || attr.height != 960)
    fault += "size " + std::to_string(attr.width) + " x " + std::to_string(attr.height) + "; ";
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(d, w, &hints, &supplied) || !(hints.flags & PMinSize) || hints.min_width != 960 ||
      hints.min_height != 600)
    fault += "minimum " + std::to_string(hints.min_width) + " x " + std::to_string(hints.min_height) + "; ";
  XClassHint cls{};
  if (XGetClassHint(d, w, &cls)) {
    const std::string name = cls.res_name ? cls.res_name : "", klass = cls.res_class ? cls.res_class : "";
    if (name != "kestrova" || klass != "kestrova") fault += "class " + name + "/" + klass + "; ";
    if (cls.res_name) XFree(cls.res_name);
    if (cls.res_class) XFree(cls.res_class);
  } else {
    fault += "no class; ";
  }
  return fault;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: close_window <program> <scratch folder>");
  const fs::path work = argv[2];
  fs::remove_all(work);
  fs::create_directories(work / "home" / "Documents");
  fs::create_directories(work / "config" / "kestrova");
  const fs::path store = work / "config" / "kestrova" / "settings.ron";
  std::ofstream(store) << "{\"app\": \"(grid_size:2.5,show_welcome:false,auto_check_updates:false)\"}";
  setenv("HOME", (work / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (work / "home" / "Documents").c_str(), 1);
  unsetenv("KVX_SCREENSHOT");
  const fs::path idle_log = work / "idle.log";
  setenv("KVX_IDLE_LOG", idle_log.c_str(), 1);

  Display* d = XOpenDisplay(nullptr);
  if (!d) return fail("no display");
  pid_t pid = 0;
  char* child_argv[] = {argv[1], nullptr};
  if (posix_spawn(&pid, argv[1], nullptr, nullptr, child_argv, environ) != 0) return fail("cannot start the program");

  // The first idle line: the window is up and its first frames are drawn.
  if (!kvx::run::wait_idle(idle_log, 0, pid)) {
    kill(pid, SIGKILL);
    wait_exit(pid, 5s);
    return fail("the program drew no first frame");
  }
  std::optional<Window> win;
  std::string title;
  auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    win = find_kestrova(d, DefaultRootWindow(d), title);
    if (win && title == "Untitled — Kestrova") break;
    std::this_thread::sleep_for(20ms);
  }
  if (!win || title != "Untitled — Kestrova") {
    kill(pid, SIGKILL);
    wait_exit(pid, 5s);
    return fail("no window titled \"Untitled — Kestrova\" (last title: \"" + title + "\")");
  }
  const std::string setup = window_setup_fault(d, *win);

  kvx::run::request_close(d, *win);
  auto code = wait_exit(pid, kPatience);
  XCloseDisplay(d);
  if (!code) {
    kill(pid, SIGKILL);
    wait_exit(pid, 5s);
    return fail("the program did not close");
  }
  if (*code != 0) return fail("exit code " + std::to_string(*code));
  if (!setup.empty()) return fail("window set-up: " + setup);

  std::stringstream text;
  text << std::ifstream(store).rdbuf();
  const std::string s = text.str();
  if (s.find("grid_size:2.5") == std::string::npos || s.find("camera:(target:") == std::string::npos)
    return fail("the store does not hold the whole settings record with the stored grid size: " + s);
  return 0;
}
