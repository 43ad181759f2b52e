#pragma once
// The menu bar and its menus, the toolbar with its grid and camera popups, the
// status bar, the unsaved-changes prompt and the Environment & Fog, Controls,
// Options and About windows. None keeps state between frames: they write
// settings, the document's environment and App fields in place during layout,
// set window flags (never clear them), and queue every structural command as
// an Action for the applier at the end of the frame.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "scene/types.h"
#include "shell/app.h"

namespace kvx {

// ---- Menu bar (menu_bar.cpp) --------------------------------------------------------

// The first top panel: the menu bar with "File", "Edit", "Add", "View", "Help".
void top_panel_ui(App& app);
void menu_bar_ui(App& app);
// "⬆ Update v{} available" at the right end of the bar, the version cut to a
// short label (the whole on hover); a click opens Info & News.
void update_notice_button(std::string_view version, bool& show_news);

// ---- File menu (file_menu.cpp) ------------------------------------------------------

void file_menu_ui(App& app);
// The "Open Recent" entries; "No recent files" when there are none.
void recent_files_menu_ui(App& app);

// ---- Edit menu (edit_menu.cpp) ------------------------------------------------------

// What the Edit menu offers for a document, its history and the selection.
struct EditMenuState {
  bool undo = false;       // an undo step, or an edit not yet committed
  bool redo = false;
  bool node_target = false;  // a selection that is not a component definition's root
  bool target_is_group = false;
};
// Undo and redo availability from the history; the node items from the selection.
EditMenuState edit_menu_state(const Document& doc, const History& history, std::optional<NodeId> selection);
void edit_menu_ui(App& app);

// ---- Add menu (add_menu.cpp) --------------------------------------------------------

// The shapes in SHAPE_KIND_ORDER (the prism before the plane), the same order
// as the toolbar's.
void add_menu_ui(LeftTab& left_tab, std::vector<Action>& actions);

// ---- View menu (view_menu.cpp) ------------------------------------------------------

// "Anti-Aliasing ({}×)" with the stored sample count, whatever it holds.
std::string anti_aliasing_label(uint8_t aa_samples);
struct AntiAliasingChoice {
  std::string_view label;
  uint8_t samples;
};
extern const std::array<AntiAliasingChoice, 3> ANTI_ALIASING_CHOICES;
void view_menu_ui(App& app);
void anti_aliasing_menu_ui(uint8_t& aa_samples);

// ---- Help menu (help_menu.cpp) ------------------------------------------------------

void help_menu_ui(App& app);

// ---- Camera views popup (camera_views_menu.cpp) ----------------------------------

// The named views in menu order, with their 20-character labels (the key hint
// padded to the end).
struct CameraViewItem {
  CameraView view;
  std::string_view label;
};
extern const std::array<CameraViewItem, 7> CAMERA_VIEW_ITEMS;
// The projection item names the projection a click switches to.
std::string_view projection_item_label(bool ortho);
inline constexpr std::string_view FLIP_VIEW_LABEL = "Flip 180\u00b0        (9)";
void camera_views_menu_ui(Camera& camera);

// ---- Toolbar (toolbar.cpp) ----------------------------------------------------------

struct ShapeButton {
  size_t shape;             // the index Action::AddPrimitive carries
  std::string_view glyph;
};
// The ten shape buttons in toolbar order.
extern const std::array<ShapeButton, 10> SHAPE_BUTTONS;
// "🧪 Apply" while the eyedropper applies a picked material, else "🧪 Pick".
std::string_view eyedropper_label(bool eyedropper, bool eyedropper_apply);
// "{} mm ▾" with the floor grid spacing the viewport draws.
std::string grid_spacing_label(const Settings& settings);
// A linear colour channel as the swatch's display byte: c^(1/2.2), clamped, truncated.
uint8_t swatch_byte(float linear);
void toolbar_panel_ui(App& app);
void toolbar_ui(App& app);

// ---- Grid popup (grid_popup.cpp) ----------------------------------------------------

inline constexpr std::array<float, 6> GRID_SIZE_PRESETS = {0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 25.0f};
// The preset shows selected only while automatic spacing is off.
bool grid_preset_selected(float preset, float grid_size, bool grid_auto);
void grid_options_menu_ui(float& grid_size, bool& grid_auto, bool& show_all_surface_grids);
void grid_size_row(float& grid_size, bool& grid_auto);
void grid_size_presets_row(float& grid_size, bool& grid_auto);

// ---- Status bar (status_bar.cpp) ----------------------------------------------------

struct StatusText {
  std::string text;       // empty: nothing to show
  std::optional<ImVec4> color;  // none: the theme's text colour
};
// The message at the left end, by priority: compile error, eyedropper, placing,
// then a status message younger than 8 seconds.
StatusText status_message(const App& app, TimePoint now);
// "{} nodes · {} primitives · {} instructions".
std::string status_counts_text(const App& app);
std::string_view default_component_name();
// TEXTURE_NAMES of a texture kind ("None (Solid)" for an unknown value).
std::string_view texture_display_name(TextureKind kind);
void status_panel_ui(App& app);

// ---- Unsaved-changes prompt (save_prompt.cpp) ---------------------------------------

constexpr float SAVE_PROMPT_WIDTH = 340.0f;
// The prompt's body; a button writes its answer into `choice` and changes
// nothing else.
void save_prompt_ui(std::optional<SaveChoice>& choice);
void save_prompt_buttons(std::optional<SaveChoice>& choice);

// ---- Environment & Fog window (environment_window.cpp) ------------------------------

struct EnvironmentPreset {
  std::string_view name;
  Environment environment;
};
extern const std::array<EnvironmentPreset, 4> ENVIRONMENT_PRESETS;
void environment_window_ui(Environment& env);
void environment_presets_row(Environment& env);
void environment_settings_grid(Environment& env);

// ---- Controls window (controls_window.cpp) ------------------------------------------

struct ControlRow {
  std::string_view action;
  std::string_view binding;
};
extern const std::array<ControlRow, 15> CONTROLS;
void controls_window_ui();
void controls_table_ui();

// ---- Options window (options_window.cpp) --------------------------------------------

void options_window_ui(Settings& settings, bool& show_news, UpdaterState& updater);

// ---- About window (about_window.cpp) ------------------------------------------------

void about_window_ui(const std::string& renderer_text);
// The publisher and developer with links to their sites; Info & News ends with it too.
void credits_row();

}  // namespace kvx
