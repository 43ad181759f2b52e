/*
 * Draws the part catalogue as a grid of clickable, draggable cards. part_card_layout works out
 * card sizes from the width the grid has. parts_grid_ui walks PARTS, starts a heading at each
 * change of category, and places two cards per row, breaking a row when the second card does not
 * fit. part_card_ui draws one card over an invisible button: a thumbnail or a placeholder, a
 * shortened caption, and a tooltip. It turns a click into a StartPlacing action and a drag into a
 * direct change of the placing target plus a drag-and-drop payload. A card counts as selected
 * while placing holds a Part target with its id.
 */
#include "panels/parts_library.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "panels/properties.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

// The horizontal gap between the two cards in a row; part_card_layout takes it from the width too.
constexpr float GAP = 6.0f;
constexpr ImU32 ORANGE = IM_COL32(255, 160, 40, 255);
// The accent colour at low alpha, used as the fill of the card being placed.
constexpr ImU32 SELECTED_FILL = IM_COL32(255, 160, 40, 71);
constexpr ImU32 CARD_FILL = IM_COL32(36, 38, 43, 255);
constexpr ImU32 CARD_OUTLINE = IM_COL32(52, 55, 62, 255);
constexpr ImU32 PLACEHOLDER_FILL = IM_COL32(28, 30, 34, 255);
constexpr ImU32 PLACEHOLDER_TEXT = IM_COL32(120, 120, 120, 255);

bool is_placing(const std::optional<PlaceTarget>& placing, std::string_view id) {
  // False with no target and for a component target; true only for a Part target with this exact
  // id.
  if (!placing) return false;
  const auto* part = std::get_if<PlaceTarget::Part>(&placing->v);
  return part && part->id == id;
}

const char* op_symbol(CsgOp op) {
  for (const OpSymbol& s : OP_SYMBOLS)
    if (s.op == op) return s.symbol;
  // An op missing from OP_SYMBOLS gives an empty prefix, and the caption then begins with a space.
  return "";
}

void centred_text(ImDrawList* dl, float size, ImVec2 centre, ImU32 colour, const std::string& text) {
  ImFont* font = ImGui::GetFont();
  // Measured at the size it is drawn at and with no wrap width, so the text is centred on one
  // line.
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  dl->AddText(font, size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), colour, text.c_str());
}

void part_card_ui(const Part& part, const PartCardLayout& layout, std::optional<PlaceTarget>& placing,
                  const std::map<std::string, ui::Texture, std::less<>>& thumbnails, std::vector<Action>& actions) {
  const bool selected = is_placing(placing, part.id);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 size(layout.column, layout.height);
  const std::string id = fmt::format("##card_{}", part.id);
  // The invisible button takes up the card's area. It supplies hover and click for the card and is
  // the item the drag source attaches to; the drawing below is made by hand on the window's draw
  // list.
  ImGui::InvisibleButton(id.c_str(), size);
  const bool hovered = ImGui::IsItemHovered();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  // Being placed wins over hover, which wins over the plain fill.
  const ImU32 fill = selected ? SELECTED_FILL : hovered ? ImGui::GetColorU32(ImGuiCol_ButtonHovered) : CARD_FILL;
  dl->AddRectFilled(min, max, fill, 5.0f);
  dl->AddRect(min, max, selected ? ORANGE : CARD_OUTLINE, 5.0f, 0, selected ? 1.5f : 1.0f);

  // The picture is centred across the card, 5 px below its top edge.
  const ImVec2 pic_min(min.x + (size.x - layout.picture) * 0.5f, min.y + 5.0f);
  const ImVec2 pic_max(pic_min.x + layout.picture, pic_min.y + layout.picture);
  auto tex = thumbnails.find(part.id);
  // A missing entry and an empty texture both show the placeholder with an ellipsis.
  if (tex != thumbnails.end() && tex->second) {
    dl->AddImage(static_cast<ImTextureID>(tex->second->id), pic_min, pic_max);
  } else {
    dl->AddRectFilled(pic_min, pic_max, PLACEHOLDER_FILL, 4.0f);
    centred_text(dl, 14.0f, ImVec2((pic_min.x + pic_max.x) * 0.5f, (pic_min.y + pic_max.y) * 0.5f), PLACEHOLDER_TEXT,
                 "\u2026");
  }
  // One line, cut with "…" where a narrow card cannot hold it (the hover text
  // names the part in full).
  ImFont* font = ImGui::GetFont();
  // The caption is measured at 10.5, the same size it is drawn at, so it fits within the card
  // width less 8 px.
  const std::string label = ui::ellipsize(fmt::format("{} {}", op_symbol(part.op), part.name), size.x - 8.0f,
                                          [&](std::string_view t) {
                                            return font->CalcTextSizeA(10.5f, FLT_MAX, 0.0f, t.data(),
                                                                       t.data() + t.size()).x;
                                          });
  centred_text(dl, 10.5f, ImVec2(min.x + size.x * 0.5f, max.y - 12.0f),
               selected ? ORANGE : ImGui::GetColorU32(ImGuiCol_Text), label);

  // No tooltip while the left button drags, which keeps it off the drag preview.
  if (hovered && !ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(part.name.data(), part.name.data() + part.name.size());
    ImGui::TextUnformatted(part.description.data(), part.description.data() + part.description.size());
    ImGui::EndTooltip();
  }

  if (clicked) {
    if (selected)
      placing.reset();  // a second click on the part being placed stops placing
    else
      actions.push_back({Action::StartPlacing{PlaceTarget{PlaceTarget::Part{std::string(part.id)}}}});
  }
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
    // Dragging starts placing at once; the viewport takes the id on release.
    const ImGuiPayload* held = ImGui::GetDragDropPayload();
    // placing is set only while no payload has been stored yet, which is the first frame of a
    // drag. It is not overwritten on the following frames.
    if (!held || held->DataFrameCount == -1) placing = PlaceTarget{PlaceTarget::Part{std::string(part.id)}};
    // The payload holds the id's bytes with no terminator, so the receiver has to read it using
    // the payload size.
    ImGui::SetDragDropPayload(PART_PAYLOAD, part.id.data(), part.id.size());
    ImGui::TextUnformatted(part.name.data(), part.name.data() + part.name.size());
    ImGui::EndDragDropSource();
  }
}

}  // namespace

PartCardLayout part_card_layout(float width) {
  PartCardLayout l;
  // Two columns share the width less one gap, and a card is never narrower than 86. Width 200
  // gives (200 - 6) / 2 = 97, and width 100 gives 86.
  l.column = std::max((width - GAP) / 2.0f, 86.0f);
  // With a column of 97 the picture side is 87. Columns of 106 or more reach the cap of 96, and
  // columns below 74 keep the floor of 64.
  l.picture = std::clamp(l.column - 10.0f, 64.0f, 96.0f);
  // Leaves 30 px under the picture for the caption; a picture of 87 gives a card 117 tall.
  l.height = l.picture + 30.0f;
  return l;
}

void parts_grid_ui(std::optional<PlaceTarget>& placing, const std::map<std::string, ui::Texture, std::less<>>& thumbnails,
                   std::vector<Action>& actions) {
  const PartCardLayout layout = part_card_layout(ImGui::GetContentRegionAvail().x);
  // The item spacing is set to GAP so that the cards on a row sit exactly as far apart as
  // part_card_layout allowed.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(GAP, ImGui::GetStyle().ItemSpacing.y));
  size_t i = 0;
  while (i < PARTS.size()) {
    const std::string_view category = PARTS[i].category;
    if (i > 0) ui::add_space(8);
    ui::strong_text(category);
    ui::add_space(2);
    size_t end = i;
    while (end < PARTS.size() && PARTS[end].category == category) ++end;
    for (size_t row = i; row < end; row += 2) {
      part_card_ui(PARTS[row], layout, placing, thumbnails, actions);
      if (row + 1 < end) {
        // Below the first when the panel is too narrow for two cards side by side.
        ImGui::SameLine();
        // With a width of 150, cards are 86 wide. After the first card and the gap only 58 is
        // left, which is less than 86, so the second card starts a new line.
        if (ImGui::GetContentRegionAvail().x < layout.column) ImGui::NewLine();
        part_card_ui(PARTS[row + 1], layout, placing, thumbnails, actions);
      }
      ui::add_space(4);
    }
    // The next group begins right after this run, so each part is drawn exactly once.
    i = end;
  }
  ImGui::PopStyleVar();
}

}  // namespace kvx
