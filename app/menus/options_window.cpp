// The Options window: anti-aliasing, the start-up choices, the update address
// and the update buttons, all written into the settings in place.
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "menus/menus.h"
#include "ui/text.h"
#include "updater/updater.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

void ssaa_radio_row(uint8_t& aa_samples) {
  ImGui::AlignTextToFramePadding();
  ui::text("Anti-Aliasing");
  for (auto [label, value] : {std::pair{"1\u00d7", 1}, {"2\u00d7", 2}, {"4\u00d7 (HQ)", 4}}) {
    ImGui::SameLine();
    if (ImGui::RadioButton(label, aa_samples == value)) aa_samples = static_cast<uint8_t>(value);
  }
}

void update_url_row(std::string& update_url) {
  ImGui::AlignTextToFramePadding();
  ui::text("Update URL");
  ImGui::SameLine();
  // 240 points, or what the fixed-width window leaves beside the label.
  ImGui::SetNextItemWidth(std::fmin(240.0f, ImGui::GetContentRegionAvail().x));
  ImGui::InputText("##update_url", &update_url);
}

void options_update_buttons(UpdaterState& updater, const std::string& update_url, bool& show_news) {
  if (ImGui::Button("Check for Updates Now")) start_update_check(updater, update_url);
  ImGui::SameLine();
  if (ImGui::Button("Open Info & News")) show_news = true;
}

// An offer to install a newer version, else the last error, else "Up to date".
void update_status(UpdaterState& updater, const Settings& settings) {
  if (const UpdateManifest* offer = is_newer_version(updater.manifest)) {
    // Drawn from the held manifest, never a copy of it (the install takes its
    // own copies of the version and the address before it changes anything).
    ui::add_space(6.0f);
    // Cut with a "…" at the window's edge (the fixed-width window never
    // grows); the whole version shows on hover.
    bool cut = false;
    const std::string line = fmt::format("New version available: v{}", ui::short_label(offer->version, &cut));
    const std::string shown = ui::ellipsize(line, ImGui::GetContentRegionAvail().x);
    ui::colored_text(ui::rgba(255, 160, 40), shown);
    version_hover(cut || shown != line, offer->version);
    // Hidden while an install runs, and once one waits for the program to end.
    if (!updater.installing && !updater.installed && ImGui::Button("Download & Install Update"))
      start_update_install(updater, *offer, settings.update_public_key);
  } else if (updater.last_error) {
    ui::add_space(4.0f);
    // Broken into lines: the window keeps its width whatever the error says.
    ui::weak_text(*updater.last_error, true);
  } else if (updater.manifest) {
    ui::add_space(4.0f);
    ui::weak_text(fmt::format("Up to date (v{}).", CURRENT_VERSION));
  }
}

}  // namespace

void options_window_ui(Settings& settings, bool& show_news, UpdaterState& updater) {
  ui::strong_text("Viewport");
  ui::add_space(4.0f);
  ssaa_radio_row(settings.aa_samples);
  ui::add_space(8.0f);
  ui::strong_text("Startup & Updates");
  ui::add_space(4.0f);
  ImGui::Checkbox("Show Info & News popup on startup", &settings.show_welcome);
  ImGui::Checkbox("Automatically check for updates on startup", &settings.auto_check_updates);
  ui::add_space(6.0f);
  update_url_row(settings.update_url);
  ui::add_space(6.0f);
  options_update_buttons(updater, settings.update_url, show_news);
  update_status(updater, settings);
}

}  // namespace kvx
