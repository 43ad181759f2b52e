// Skeletons of the small windows' contents.
#include <fmt/format.h>
#include <imgui.h>

#include "menus/menus.h"

namespace kvx {

// Whatever Environment is passed in is ignored here; the window shows only one dimmed line of
// text.
void environment_window_ui(Environment&) { ImGui::TextDisabled("Sky, light and fog settings."); }

void options_window_ui(Settings& settings, bool&) {
  // Each box writes straight into settings, so a click takes effect in the same frame.
  ImGui::Checkbox("Show Info & News popup on startup", &settings.show_welcome);
  ImGui::Checkbox("Automatically check for updates on startup", &settings.auto_check_updates);
}

void controls_window_ui() { ImGui::TextDisabled("Mouse and keyboard controls."); }

void about_window_ui(const std::string& renderer_text) {
  ImGui::TextUnformatted("Kestrova");
  ImGui::TextDisabled("A modeller of solids built from signed distance fields.");
  // The renderer text comes from the caller and is printed after "Renderer: ".
  ImGui::TextUnformatted(fmt::format("Renderer: {}", renderer_text).c_str());
}

}  // namespace kvx
