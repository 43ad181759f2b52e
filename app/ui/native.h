#pragma once
// The native shell: one GLFW window with an OpenGL 4.3 core context, Dear ImGui
// on top, the application object's hooks, the key-value store and its periodic
// save, repaint scheduling and window captures. GLFW and GL live only in
// native.cpp; everything the application sees is in frame.h.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "base/result.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/gpu.h"
#include "ui/image.h"

namespace kvx {
class KeyValueStore;
}

namespace kvx::ui {

// The application object: the hooks the shell calls. The one seam where the
// toolkit calls into the program.
class Application {
 public:
  virtual ~Application() = default;
  // Once per frame, on the main thread.
  virtual void update(Frame& frame) = 0;
  // Every auto_save_interval() and once at exit; the shell writes the store after it.
  virtual void save(KeyValueStore& store) = 0;
  virtual std::chrono::seconds auto_save_interval() const { return std::chrono::seconds(30); }
  // Gamma-space RGBA behind the interface.
  virtual ImVec4 clear_color() const { return ImVec4(8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f); }
  // Whether the shell keeps Dear ImGui's window memory in the store.
  virtual bool persist_gui_memory() const { return true; }
};

// What the creator receives once the window and its renderer exist.
struct CreationContext {
  ImGuiContext* gui = nullptr;
  KeyValueStore* store = nullptr;   // may be absent
  GpuState* gpu = nullptr;          // the OpenGL render state
  FontDefinitions* fonts = nullptr; // built into the atlas after the creator returns
  std::vector<std::string> args;    // the command line, program name first
};

using AppCreator = std::function<Result<std::unique_ptr<Application>>(CreationContext&)>;

struct NativeOptions {
  std::string title;
  std::string app_id;              // names the store's folder
  ImVec2 inner_size{1280, 720};    // points
  ImVec2 min_inner_size{0, 0};
  std::optional<Image> icon;
  std::optional<std::filesystem::path> store_file;  // none: the user's store
  bool memory_store = false;                         // a store that is never written
  // For tests that drive the program from outside: each time the program has
  // drawn what it was asked to and no input is waiting, it appends the line
  // "idle <frames drawn>" here (and flushes), so a test waits for that rather
  // than for a guessed time.
  std::optional<std::filesystem::path> idle_log;
};

// Opens the window, calls the creator, runs frames until the window closes,
// saves and tears everything down. Fails (with the reason) when the window, the
// GL context or the creator fails.
Status run_native(const NativeOptions& options, std::vector<std::string> args, const AppCreator& create);

}  // namespace kvx::ui
