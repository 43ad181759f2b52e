#pragma once
// One frame as the shell hands it to the application: the frame's input as
// plain records (close request, dropped files, key events, the clock) and the
// requests the application sends back (cancel or force the close, set the
// title, repaint, capture). The shell fills and reads it; tests build it by hand,
// so the frame driver runs without a window.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/gpu.h"
#include "ui/image.h"
#include "ui/input.h"
#include "ui/texture.h"

namespace kvx::ui {

using Clock = std::chrono::steady_clock;
using ScreenshotCallback = std::function<void(const Image&)>;

// What the application asks of the shell during a frame.
struct ShellRequests {
  bool cancel_close = false;              // keep the window open after a close request
  bool close = false;                     // close the window after this frame
  std::optional<std::string> title;       // new window title
  bool repaint = false;                   // draw another frame at once
  std::optional<Clock::duration> repaint_after;  // draw another frame within this time
  std::vector<ScreenshotCallback> screenshots;   // capture this frame's image for each
};

// What the panels keep from frame to frame and from run to run: sizes (side
// panel widths, measured heights of the top and bottom panels) by panel id,
// and the open state of collapsible sections by title.
struct PanelMemory {
  std::map<std::string, float, std::less<>> sizes;
  std::map<std::string, bool, std::less<>> open;
};

// The memory as text for the key-value store, and back: "id=value" lines for
// sizes, "open:title=1" (or 0) for sections. Lines that do not read are
// skipped.
std::string panel_memory_text(const PanelMemory& m);
void read_panel_memory_text(std::string_view text, PanelMemory& m);

class Frame {
 public:
  // ---- Input, filled by the shell before the application's update ----
  Clock::time_point now = Clock::now();
  float frame_seconds = 0.0f;  // time between the starts of this and the previous frame
  bool close_requested = false;
  std::vector<std::filesystem::path> dropped_files;
  InputQueue input;

  // ---- Requests, read by the shell afterwards ----
  ShellRequests requests;

  // ---- Services the shell lends the frame ----
  PanelMemory* panels = nullptr;          // required before begin_gui()
  CallbackResources* resources = nullptr; // for paint callbacks; may be absent in tests
  const TextureService* textures = nullptr;  // GPU textures; absent: a stand-in without a GPU

  // Takes the matching key presses out of the frame (see InputQueue).
  bool consume_key(Modifiers required, Key key) { return input.consume_key(required, key); }
  // Takes the window event the input starts with, if any, into close_requested
  // or dropped_files; the shell calls it once the frame's input is filled.
  void take_window_event();

  // A named texture from the picture (null when it cannot be made).
  Texture make_texture(std::string name, const Image& image) const;

  // A text field (or a value being typed into) holds the keyboard.
  static bool text_input_focused();
  // Any of the five pointer buttons is held.
  static bool pointer_button_held();
  // A popup or menu was shown in the last frame and holds the keyboard.
  static bool popup_open();
  // Closes the innermost popup or menu, as Escape does in a toolkit; a modal
  // dialog stays (only its buttons end it). A submenu closed so stays closed
  // while the pointer rests where it was (submenu_held).
  static void close_popup();
  // The submenu `id` was closed by close_popup and the pointer has neither
  // moved nor clicked since: resting on its entry must not open it again, a
  // click on it does.
  static bool submenu_held(ImGuiID id);
  // The widget that holds the pointer or the keyboard lets go: a field being
  // typed into keeps what was typed so far, a held slider stops.
  static void end_active_widget();
  // Before the layout ends: the widget holding the pointer or the keyboard
  // has changed since the layout began (the one before let go, another took
  // over, or both).
  static bool active_widget_changed();
  // Before the layout ends: a widget took the pointer or the keyboard during
  // the layout and has already changed its value (a slider jumps to the
  // click, a field takes the typing that followed a Tab).
  static bool new_active_widget_edited();

  // Starts the interface layout: hands the remaining input to Dear ImGui and
  // begins its frame. Everything before it sees the raw input only.
  void begin_gui();
  bool gui_begun() const { return gui_begun_; }
  // Ends the layout (Dear ImGui's Render); the shell or a test calls it.
  void end_gui();

  // The whole screen in points, and the part not yet taken by panels.
  ImRect screen_rect() const;
  ImRect& free_rect() { return free_; }

  void cancel_close() { requests.cancel_close = true; }
  void close() { requests.close = true; }
  void set_title(std::string title) { requests.title = std::move(title); }
  void request_repaint() { requests.repaint = true; }
  void request_repaint_after(Clock::duration d);
  // Asks for frames while the toolkit still fades in the dimming behind an
  // open modal, so the fade completes without waiting for input.
  void repaint_while_dimming();
  void request_screenshot(ScreenshotCallback cb) { requests.screenshots.push_back(std::move(cb)); }

  // Adds a paint callback covering [min, max] (points) to the draw list.
  void add_paint_callback(ImDrawList* list, ImVec2 min, ImVec2 max, PaintCallback cb);
  // Runs the prepare steps of this frame's paint callbacks (before rendering).
  void prepare_paint_callbacks();
  size_t paint_callback_count() const { return paints_.size(); }

  // Internal to the draw-list trampoline.
  struct PendingPaint {
    PaintCallback callback;
    ImVec2 min, max;
    CallbackResources* resources = nullptr;
  };

 private:
  bool gui_begun_ = false;
  ImRect free_;
  std::vector<std::unique_ptr<PendingPaint>> paints_;
};

}  // namespace kvx::ui
