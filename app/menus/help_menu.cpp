// The Help menu: it only opens windows (and asks for an update check).
#include <imgui.h>

#include "menus/menus.h"

namespace kvx {

void help_menu_ui(App& app) {
  if (ImGui::MenuItem("Info & News\u2026")) app.show_news = true;
  if (ImGui::MenuItem("Check for Updates\u2026")) {
    // The update check starts here with a copy of settings.update_url once the
    // program has its updater; the Info & News window shows how it went.
    app.show_news = true;
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Controls\u2026")) app.show_controls = true;
  if (ImGui::MenuItem("About Kestrova")) app.show_about = true;
}

}  // namespace kvx
