// The View menu and its anti-aliasing sub-menu. Buttons close the menu; check
// boxes and radio items leave it open.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "menus/menus.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

// A menu entry with a check mark that flips `on` and leaves the menu open.
void check_item(const char* label, bool& on) {
  ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
  ImGui::MenuItem(label, nullptr, &on);
  ImGui::PopItemFlag();
}

}  // namespace

const std::array<AntiAliasingChoice, 3> ANTI_ALIASING_CHOICES = {{
    {"Off (1\u00d7, fastest)", 1},
    {"2\u00d7 SSAA", 2},
    {"4\u00d7 Rotated-Grid SSAA", 4},
}};

std::string anti_aliasing_label(uint8_t aa_samples) {
  return fmt::format("Anti-Aliasing ({}\u00d7)", static_cast<unsigned>(aa_samples));
}

void view_menu_ui(App& app) {
  Settings& s = app.settings;
  if (ImGui::MenuItem("Frame All", "Home")) app.actions.push_back(Action{Action::Frame{}});
  if (ImGui::MenuItem("Frame Selected", "F")) app.actions.push_back(Action{Action::Frame{app.selection}});
  ImGui::Separator();
  if (ImGui::MenuItem("Front", "1")) set_camera_view(s.camera, CameraView::Front);
  if (ImGui::MenuItem("Right", "3")) set_camera_view(s.camera, CameraView::Right);
  if (ImGui::MenuItem("Top", "7")) set_camera_view(s.camera, CameraView::Top);
  check_item("Orthographic (5)", s.camera.ortho);
  ImGui::Separator();
  check_item("Grid", s.grid);
  check_item("Soft shadows", s.shadows);
  check_item("Ambient occlusion", s.ao);
  // The label changes with the value; the id stays.
  const std::string aa = anti_aliasing_label(s.aa_samples) + "###anti_aliasing";
  if (ui::begin_submenu(aa.c_str())) {
    anti_aliasing_menu_ui(s.aa_samples);
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Environment & Fog\u2026")) app.show_environment = true;
  if (ImGui::MenuItem("Options\u2026")) app.show_options = true;
}

void anti_aliasing_menu_ui(uint8_t& aa_samples) {
  // Radio items: the chosen one carries the mark; choosing leaves the menu open.
  ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
  for (const AntiAliasingChoice& c : ANTI_ALIASING_CHOICES) {
    const std::string label(c.label);
    if (ImGui::MenuItem(label.c_str(), nullptr, aa_samples == c.samples)) aa_samples = c.samples;
  }
  ImGui::PopItemFlag();
}

}  // namespace kvx
