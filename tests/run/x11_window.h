#pragma once
// What the end-to-end runs need of the display: find the program's window by
// its title, ask it to close as a window manager would, and wait for the
// program to end.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace kvx::run {

inline std::string utf8_name(Display* d, Window w) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

// The first window below `w` whose UTF-8 title ends with "Kestrova".
inline std::optional<Window> find_kestrova(Display* d, Window w, std::string& title) {
  std::string name = utf8_name(d, w);
  if (name.size() >= 8 && name.compare(name.size() - 8, 8, "Kestrova") == 0) {
    title = name;
    return w;
  }
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) found = find_kestrova(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

// The exit code (128 + signal when killed), or none when it did not end in time.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// What a window manager sends when the user clicks the close button.
inline void request_close(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

}  // namespace kvx::run
