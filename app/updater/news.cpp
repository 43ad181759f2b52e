#include <imgui.h>

#include "updater/updater.h"

namespace kvx {

void news_window_header(float, float, Settings& settings, bool& show_news) {
  ImGui::SetCursorPos(ImVec2(20, 20));
  ImGui::BeginGroup();
  ImGui::TextUnformatted("Kestrova — Info & News");
  ImGui::Spacing();
  ImGui::TextDisabled("News of the program appears here.");
  ImGui::Spacing();
  bool dont_show = !settings.show_welcome;
  if (ImGui::Checkbox("Don't show again", &dont_show)) settings.show_welcome = !dont_show;
  if (ImGui::Button("Start Modelling")) show_news = false;
  ImGui::EndGroup();
}

}  // namespace kvx
