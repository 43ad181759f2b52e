// End-to-end check of the mesh export under a display, driven as a user would:
// Ctrl+E opens "Export Mesh", a click on "Export…" asks the save dialog (a
// scripted zenity first in PATH answers it), and the job writes the file. The
// start-up scene goes out as STL, OBJ and GLB, each checked by admesh or the
// glTF validator when they are installed. Last, closing the window during a
// long export ends the program with exit code 0 and leaves no file behind.
// Every step waits for the program's idle line (it has handled the input and
// drawn), a file or the dialog's log: never for a fixed time.
//
// Usage: export_mesh <program> <scratch folder> [<glb validator script> [<case>]]
// A case (stl, obj, glb, close) runs alone, so that the cases can run side by
// side; without one, all run.
// Keys and clicks go through xdotool; without it the run is skipped (77).
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "idle_log.h"
#include "x11_window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kvx::run::kPatience;

// Where the window memory pins "Export Mesh" (points; the display's scale is 1).
constexpr int kWindowX = 20, kWindowY = 150;

struct Failure {
  std::string why;
};

std::optional<fs::path> in_path(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
  return std::nullopt;
}

struct Child {
  int code = -1;
  std::string output;
};

// Runs a program to its end with an argument vector; standard output and
// error are captured.
Child run(const std::vector<std::string>& args) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) c.output.append(buf, static_cast<size_t>(n));
    if (auto code = kvx::run::wait_exit(pid, kPatience)) c.code = *code;
  }
  close(fds[0]);
  return c;
}

void xdo(const std::vector<std::string>& args) {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  run(all);
}

std::string read_text(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

class Session {
 public:
  Session(const fs::path& work, Display* d) : work_(work), d_(d) {}

  // Starts the program with the given export settings in its store.
  void start(const fs::path& program, const std::string& export_settings) {
    fs::remove_all(work_ / "config");
    fs::create_directories(work_ / "config" / "kestrova");
    std::ofstream(work_ / "config" / "kestrova" / "settings.ron")
        << "{\"app\": \"(show_welcome:false,auto_check_updates:false,export:" << export_settings << ")\", "
        << "\"imgui\": \"[Window][Export Mesh]\\nPos=" << kWindowX << "," << kWindowY
        << "\\nSize=450,300\\nCollapsed=0\\n\\n\"}";
    fs::remove(log());
    fs::remove(idle_log());
    setenv("KVX_IDLE_LOG", idle_log().c_str(), 1);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) throw Failure{"cannot start"};
    // The first idle line: the window is up and its first frames are drawn.
    if (!kvx::run::wait_idle(idle_log(), 0, pid_)) throw Failure{"the program drew no first frame"};
    std::string title;
    for (auto end = Clock::now() + kPatience; Clock::now() < end && !win_; std::this_thread::sleep_for(20ms))
      win_ = kvx::run::find_kestrova(d_, DefaultRootWindow(d_), title);
    if (!win_) throw Failure{"no window"};
  }

  // Sends one input through xdotool and waits until the program has handled
  // it and drawn the result.
  void act(const std::vector<std::string>& args) {
    const uint64_t before = kvx::run::last_idle(idle_log());
    xdo(args);
    if (!kvx::run::wait_idle(idle_log(), before, pid_))
      throw Failure{"the program did not become idle after xdotool " + args.front()};
  }

  // Ctrl+E, then clicks up the window's left edge from below until the save
  // dialog is asked: the lowest widget of the window is "Export…".
  void export_to(const fs::path& answer) {
    std::ofstream(work_ / "answer") << answer.string() << "\n";
    const std::string wid = std::to_string(*win_);
    xdo({"windowfocus", "--sync", wid});  // may change nothing, so nothing to wait for
    act({"key", "ctrl+e"});
    for (int y = kWindowY + 450; y > kWindowY + 60; y -= 8) {
      // The dialog runs within the frame that handles the click: once the
      // program is idle again, its log is complete if the click asked it.
      act({"mousemove", "--window", wid, std::to_string(kWindowX + 30), std::to_string(y), "click", "1"});
      if (fs::exists(log())) return;
    }
    throw Failure{"no save dialog was asked (Ctrl+E and a click on \"Export…\")"};
  }

  std::string dialog_call() const { return read_text(log()); }

  // Closes the window as a window manager would; the exit code and the time
  // it took.
  std::pair<int, double> close() {
    const auto t0 = Clock::now();
    kvx::run::request_close(d_, *win_);
    auto code = kvx::run::wait_exit(pid_, kPatience);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    win_.reset();
    if (!code) {
      kill(pid_, SIGKILL);
      kvx::run::wait_exit(pid_, 5s);
      throw Failure{"the program did not end after the close request"};
    }
    pid_ = 0;
    return {*code, s};
  }

  ~Session() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      kvx::run::wait_exit(pid_, 5s);
    }
  }

 private:
  fs::path log() const { return work_ / "dialog.log"; }
  fs::path idle_log() const { return work_ / "idle.log"; }
  fs::path work_;
  Display* d_;
  pid_t pid_ = 0;
  std::optional<Window> win_;
};

bool wait_for_file(const fs::path& p, std::chrono::seconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(100ms))
    if (fs::exists(p)) return true;
  return false;
}

std::string settings_text(const char* format, const char* voxel, bool y_up) {
  return std::string("(format:") + format + ",voxel_size:" + voxel + ",dual_contouring:true,project:true,y_up:" +
         (y_up ? "true" : "false") + ",unit:Millimetre)";
}

// Under CI, scripts/deps --test has installed admesh and the validator: a
// missing checker there is a failure, elsewhere a note that the file went
// unchecked.
bool in_ci() {
  const char* ci = getenv("CI");
  return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

void unchecked(const std::string& why, const fs::path& file) {
  if (in_ci()) throw Failure{why + " (CI): " + file.string() + " not checked"};
  std::printf("%s: %s not checked\n", why.c_str(), file.filename().c_str());
}

void check_outside(const fs::path& file, const std::optional<fs::path>& validator) {
  const std::string ext = file.extension().string();
  if (ext == ".stl") {
    if (!in_path("admesh")) return unchecked("admesh not installed", file);
    Child c = run({"admesh", file.string()});
    const bool clean = c.code == 0 && c.output.find("Backwards edges       :     0") != std::string::npos &&
                       c.output.find("Degenerate facets     :     0") != std::string::npos &&
                       c.output.find("Total disconnected facets        :     0") != std::string::npos;
    if (!clean) throw Failure{"admesh finds faults in " + file.string() + ":\n" + c.output};
    std::printf("admesh: %s clean\n", file.filename().c_str());
  }
  if (ext == ".glb") {
    if (!validator || !in_path("node")) return unchecked("node or the glTF validator script missing", file);
    Child c = run({"node", validator->string(), file.string()});
    // The script exits 2 with this word when the validator's package is not installed.
    if (c.code == 2 && c.output.find("cannot load the glTF validator") != std::string::npos)
      return unchecked("glTF validator not installed (npm ci in tests/tools)", file);
    if (c.code != 0) throw Failure{"the glTF validator rejects " + file.string() + ":\n" + c.output};
    std::printf("%s", c.output.c_str());
  }
  if (ext == ".obj") {
    const std::string text = read_text(file);
    if (text.rfind("# Kestrova OBJ export", 0) != 0 || text.find("\nf ") == std::string::npos)
      throw Failure{"not an OBJ mesh: " + file.string()};
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: export_mesh <program> <scratch folder> [<glb validator script> [<case>]]\n");
    return 1;
  }
  if (!in_path("xdotool")) {
    std::printf("xdotool not installed: skipped\n");
    return 77;
  }
  const fs::path program = fs::absolute(argv[1]), work = fs::absolute(argv[2]);
  std::optional<fs::path> validator;
  if (argc > 3) validator = fs::absolute(argv[3]);
  const std::string only = argc > 4 ? argv[4] : "";
  if (!only.empty() && only != "stl" && only != "obj" && only != "glb" && only != "close") {
    std::fprintf(stderr, "export_mesh: unknown case %s\n", only.c_str());
    return 1;
  }

  if (fs::exists(work) && !fs::is_directory(work)) {
    std::fprintf(stderr, "export_mesh: the scratch folder %s is a file\n", work.c_str());
    return 1;
  }
  fs::remove_all(work);
  for (const char* sub : {"home/Documents", "bin", "out", "long"}) fs::create_directories(work / sub);
  // The scripted dialog: records how it was called, answers with the prepared path.
  const fs::path zenity = work / "bin" / "zenity";
  std::ofstream(zenity) << "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" << (work / "dialog.log").string() << "'\ncat '"
                        << (work / "answer").string() << "'\n";
  fs::permissions(zenity, fs::perms::owner_all);
  setenv("HOME", (work / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (work / "home" / "Documents").c_str(), 1);
  setenv("PATH", ((work / "bin").string() + ":" + (getenv("PATH") ? getenv("PATH") : "")).c_str(), 1);
  unsetenv("KVX_SCREENSHOT");
  unsetenv("KVX_SHOW_SPLASH");

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "export_mesh: no display\n");
    return 1;
  }
  try {
    struct Case {
      const char* name;
      const char* format;
      bool y_up;
      const char* typed;  // the name typed in the dialog
      const char* file;   // the file written
      const char* filter;
    } cases[] = {
        {"stl", "Stl", false, "part", "part.stl", "STL (binary, 3D printing) | *.stl *.STL --filename=model.stl"},
        {"obj", "Obj", true, "part", "part.obj", "OBJ (vertex colors) | *.obj *.OBJ --filename=model.obj"},
        {"glb", "Glb", true, "part.glb", "part.glb", "glTF 2.0 binary (.glb, PBR materials) | *.glb *.GLB --filename=model.glb"},
    };
    for (const Case& c : cases) {
      if (!only.empty() && only != c.name) continue;
      Session s(work, d);
      s.start(program, settings_text(c.format, "0.3", c.y_up));
      s.export_to(work / "out" / c.typed);
      if (s.dialog_call().find(c.filter) == std::string::npos)
        throw Failure{std::string("unexpected save dialog: ") + s.dialog_call()};
      if (!wait_for_file(work / "out" / c.file, kPatience)) throw Failure{std::string("no file ") + c.file};
      auto [code, seconds] = s.close();
      if (code != 0) throw Failure{"exit code " + std::to_string(code) + " after exporting " + c.file};
      check_outside(work / "out" / c.file, validator);
    }

    // A long export, then the window is closed: the job starts in the frame
    // that asked the dialog, so it runs once the dialog has been asked.
    if (only.empty() || only == "close") {
      Session s(work, d);
      s.start(program, settings_text("Stl", "0.03", false));
      s.export_to(work / "long" / "long.stl");
      auto [code, seconds] = s.close();
      std::printf("closed during a long export: exit code %d after %.2f s\n", code, seconds);
      if (code != 0) throw Failure{"exit code " + std::to_string(code) + " when closed during an export"};
      if (!fs::is_empty(work / "long")) throw Failure{"files left after closing during an export"};
    }
  } catch (const Failure& f) {
    XCloseDisplay(d);
    std::fprintf(stderr, "export_mesh: %s\n", f.why.c_str());
    return 1;
  }
  XCloseDisplay(d);
  return 0;
}
