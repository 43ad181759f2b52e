// The Help menu: it only opens windows (and asks for an update check).
#include <imgui.h>

#include "menus/menus.h"
#include "updater/updater.h"

namespace kvx {

void help_menu_ui(App& app) {
  if (ImGui::MenuItem("Info & News\u2026")) app.show_news = true;
  if (ImGui::MenuItem("Check for Updates\u2026")) {
    // The Info & News window shows how the check goes, also when none starts.
    start_update_check(app.updater, app.settings.update_url);
    app.show_news = true;
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Controls\u2026")) app.show_controls = true;
  if (ImGui::MenuItem("About Kestrova")) app.show_about = true;
}

}  // namespace kvx
