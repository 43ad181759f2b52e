#pragma once
// The menu bar, the toolbar, the status bar and the small windows' contents.
// The menus and the toolbar are skeletons that reach the file commands and the
// windows; the unsaved-changes prompt is complete.
#include <optional>
#include <string>

#include "scene/types.h"
#include "shell/app.h"

namespace kvx {

void top_panel_ui(App& app);
void toolbar_panel_ui(App& app);
void status_panel_ui(App& app);

// Body of the unsaved-changes prompt, 340 points wide; a button writes its
// answer into `choice` and changes nothing else.
void save_prompt_frame(std::optional<SaveChoice>& choice);
constexpr float SAVE_PROMPT_WIDTH = 340.0f;

void environment_window_ui(Environment& env);
void options_window_ui(Settings& settings, bool& show_news);
void controls_window_ui();
void about_window_ui(const std::string& renderer_text);

// Number of nodes in the scene trees and component definitions.
size_t count_nodes(const Document& doc);

}  // namespace kvx
