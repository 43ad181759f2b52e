// The About window and the credits row it shares with Info & News.
#include <fmt/format.h>
#include <imgui.h>

#include "menus/menus.h"
#include "platform/platform.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

// One credit entry: the role shown as weak text, the name drawn as a link, and the address that
// link opens.
struct Credit {
  std::string_view role;
  std::string_view name;
  std::string_view url;
};

// Entries appear in this order; credits_row puts a comma between neighbours.
constexpr Credit CREDITS[] = {
    {"Published by", "Kestrova Project", "https://kestrova.example/"},
    {"developed by", "the Kestrova developers", "https://kestrova.example/developers"},
};

// Link-coloured text; a click opens the address in the desktop's browser.
void link(std::string_view id, std::string_view text, std::string_view url) {
  // Scopes the "##link" button's ID by `id`, so several links in one window each get their own
  // button.
  ImGui::PushID(id.data(), id.data() + id.size());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  // The invisible button is exactly the text's size, so hover and click cover only the drawn text,
  // which is then painted over it at the saved position.
  const bool clicked = ImGui::InvisibleButton("##link", size);
  const bool hovered = ImGui::IsItemHovered();
  const ImU32 color = ImGui::ColorConvertFloat4ToU32(ui::rgba(110, 170, 255));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddText(pos, color, text.data(), text.data() + text.size());
  if (hovered) {
    dl->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), color);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // A std::string is built because a string_view need not end in a nul, which the tooltip call
  // needs.
  ui::item_tooltip(std::string(url).c_str());
  ImGui::PopID();
  // Starts the opener only after PopID; its result is ignored, so a failed launch shows nothing.
  if (clicked) (void)start_process({"xdg-open", std::string(url)});
}

}  // namespace

void about_window_ui(const std::string& renderer_text) {
  ui::heading_text("Kestrova v0.1.0");
  // Wraps the description 420 px to the right of where it begins.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
  ui::text(
      "Signed-distance-field CSG modeller with real-time GPU raymarching, PBR materials, glass refraction, clearcoat "
      "film, hard-edge Dual Contouring and glTF/STL/OBJ export.");
  ImGui::PopTextWrapPos();
  ui::add_space(4.0f);
  ui::weak_text(fmt::format("Renderer: {}", renderer_text));
  ui::add_space(6.0f);
  ImGui::Separator();
  ui::add_space(4.0f);
  credits_row();
}

void credits_row() {
  for (size_t i = 0; i < std::size(CREDITS); ++i) {
    const Credit& c = CREDITS[i];
    // SameLine(0, 0) sets the comma flush against the previous link, then an ordinary SameLine
    // spaces the next role.
    if (i > 0) {
      ImGui::SameLine(0, 0);
      ui::weak_text(",");
      ImGui::SameLine();
    }
    ui::weak_text(c.role);
    ImGui::SameLine();
    link(c.name, c.name, c.url);
  }
}

}  // namespace kvx
