// The body of the unsaved-changes prompt. The frame driver shows it as a modal
// dialog while a file action waits and carries out the answer.
#include <imgui.h>

#include "menus/menus.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

void save_prompt_ui(std::optional<SaveChoice>& choice) {
  ui::reserve_width(SAVE_PROMPT_WIDTH);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + SAVE_PROMPT_WIDTH);
  ui::heading_text("Unsaved changes");
  ui::add_space(6.0f);
  ui::text("Do you want to save the changes to this project?");
  ImGui::PopTextWrapPos();
  ui::add_space(10.0f);
  save_prompt_buttons(choice);
}

void save_prompt_buttons(std::optional<SaveChoice>& choice) {
  // Tested left to right: the rightmost click of a frame decides.
  if (ImGui::Button("Save")) choice = SaveChoice::Save;
  ImGui::SameLine();
  if (ImGui::Button("Don't Save")) choice = SaveChoice::DontSave;
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) choice = SaveChoice::Cancel;
}

}  // namespace kvx
