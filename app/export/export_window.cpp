#include <imgui.h>

#include "export/export.h"

namespace kvx {

void export_window_ui(App&) { ImGui::TextDisabled("Mesh export settings."); }

}  // namespace kvx
