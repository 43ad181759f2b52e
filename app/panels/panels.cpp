#include "panels/panels.h"

#include <imgui.h>

namespace kvx {

void right_panel_ui(App&) {
  ImGui::TextUnformatted("Properties");
  ImGui::Separator();
  ImGui::TextDisabled("The selected node's properties.");
}

}  // namespace kvx
