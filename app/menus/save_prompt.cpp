#include <imgui.h>

#include "menus/menus.h"

namespace kvx {

void save_prompt_frame(std::optional<SaveChoice>& choice) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + SAVE_PROMPT_WIDTH);
  ImGui::TextUnformatted("Unsaved changes");
  ImGui::Spacing();
  ImGui::TextUnformatted("Do you want to save the changes to this project?");
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::Button("Save")) choice = SaveChoice::Save;
  ImGui::SameLine();
  if (ImGui::Button("Don't Save")) choice = SaveChoice::DontSave;
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) choice = SaveChoice::Cancel;
}

}  // namespace kvx
