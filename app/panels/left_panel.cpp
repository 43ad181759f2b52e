// The left side panel: tab row, Scene tab (the tree) and Parts Library tab.
#include "panels/left_panel.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "panels/panels.h"
#include "panels/parts_library.h"
#include "panels/scene_tree.h"
#include "parts/parts.h"
#include "scene/tree.h"
#include "ui/elide.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

constexpr ImU32 PLACING_OUTLINE = IM_COL32(255, 160, 40, 255);
constexpr ImU32 PLACING_FILL = IM_COL32(255, 160, 40, 46);  // a translucent orange
constexpr float FRAME_MARGIN = 6.0f;

// A box across the available width with a 6-point inner margin on every side,
// filled and outlined behind what `body` lays out in it.
template <class Body>
void placing_frame(Body&& body) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float right = w->ContentRegionRect.Max.x;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + FRAME_MARGIN, top_left.y + FRAME_MARGIN));
  ImGui::BeginGroup();
  // Wrapped text and right-aligned items stop at the inner margin.
  const float content_right = w->ContentRegionRect.Max.x, work_right = w->WorkRect.Max.x;
  w->ContentRegionRect.Max.x = w->WorkRect.Max.x = right - FRAME_MARGIN;
  body();
  w->ContentRegionRect.Max.x = content_right;
  w->WorkRect.Max.x = work_right;
  ImGui::EndGroup();
  const ImVec2 bottom_right(right, ImGui::GetItemRectMax().y + FRAME_MARGIN);
  dl->ChannelsSetCurrent(0);
  const float rounding = ImGui::GetStyle().FrameRounding;
  dl->AddRectFilled(top_left, bottom_right, PLACING_FILL, rounding);
  dl->AddRect(top_left, bottom_right, PLACING_OUTLINE, rounding, 0, 1.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(bottom_right.x - top_left.x, bottom_right.y - top_left.y));
}

void scene_tab(App& app) {
  OutlinerState state{app.selection, {}};
  if (ImGui::BeginChild("##scene_scroll", ImVec2(0, 0))) scene_outliner_ui(app.document, state);
  ImGui::EndChild();
  // The icon buttons pushed straight onto the queue; the tree's requests follow.
  app.actions.insert(app.actions.end(), std::make_move_iterator(state.actions.begin()),
                     std::make_move_iterator(state.actions.end()));
}

void parts_tab(App& app) {
  if (app.placing) {
    const std::string name = placing_display_name(app.document, *app.placing);
    placing_frame([&] { placing_hint_ui(name, app.placing); });
  } else {
    ui::weak_text("Click a part (or drag it into the viewport) to drop it onto any surface. Copies stay linked as a "
                  "component.",
                  true);
  }
  ui::add_space(4);
  pack_buttons_ui(app.selection, app.actions);
  ui::add_space(4);
  if (ImGui::BeginChild("##parts_scroll", ImVec2(0, 0))) parts_grid_ui(app.placing, app.thumbnail_textures, app.actions);
  ImGui::EndChild();
}

}  // namespace

void left_panel_ui(App& app) {
  ui::add_space(4);
  side_tabs_ui(app.document, app.selection, app.left_tab, app.actions);
  ImGui::Separator();
  if (app.left_tab == LeftTab::Scene)
    scene_tab(app);
  else
    parts_tab(app);
}

void side_tabs_ui(const Document& doc, std::optional<NodeId> selection, LeftTab& tab, std::vector<Action>& actions) {
  auto tab_label = [&](const char* label, LeftTab value) {
    if (ImGui::Selectable(label, tab == value, 0, ImVec2(ImGui::CalcTextSize(label).x, 0))) tab = value;
  };
  tab_label("Scene", LeftTab::Scene);
  ImGui::SameLine();
  tab_label("Parts Library", LeftTab::PartsLibrary);
  if (tab == LeftTab::Scene) outliner_buttons_ui(doc, selection, actions);
}

std::string placing_display_name(const Document& doc, const PlaceTarget& target) {
  if (const auto* part = std::get_if<PlaceTarget::Part>(&target.v)) {
    const Part* p = find_part(part->id);
    return p ? std::string(p->name) : part->id;
  }
  const NodeId id = std::get<PlaceTarget::Component>(target.v).id;
  for (const Node& root : doc.components)
    if (root.id == id) return root.name;
  return "Component";
}

void placing_status_row(const std::string& name, std::optional<PlaceTarget>& placing) {
  // "Stop" keeps its place at the right end; a label too long for the rest of
  // the row ends in "…" and shows whole on hover.
  const ImGuiStyle& st = ImGui::GetStyle();
  const float button = ImGui::CalcTextSize("Stop").x + 2.0f * st.FramePadding.x;
  const float room = ImGui::GetContentRegionAvail().x - button - st.ItemSpacing.x;
  ui::fitted_text("Placing: " + name, room, ui::TextStyle::Strong);
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetContentRegionMax().x - button, ImGui::GetCursorPosX()));
  if (ImGui::SmallButton("Stop")) placing.reset();
}

void placing_hint_ui(const std::string& name, std::optional<PlaceTarget>& placing) {
  placing_status_row(name, placing);
  ui::weak_text("Click any surface in the viewport to drop aligned to the surface normal. Esc or Right-click to stop.",
                true);
}

void pack_buttons_ui(std::optional<NodeId> selection, std::vector<Action>& actions) {
  if (ImGui::SmallButton("Import Pack\u2026")) actions.push_back({Action::ImportPack{}});
  ui::item_tooltip("Load custom insets/components from a .kvx pack file");
  ImGui::SameLine();
  // On a line of its own when the panel is too narrow for both.
  if (ImGui::GetContentRegionAvail().x < ui::WrapRow::button_width("Save Sel as Pack\u2026")) ImGui::NewLine();
  ImGui::BeginDisabled(!selection);
  if (ImGui::SmallButton("Save Sel as Pack\u2026")) actions.push_back({Action::SaveSelectionAsPack{}});
  ui::item_tooltip("Save the selected node/component as a reusable .kvx inset pack");
  ImGui::EndDisabled();
}

}  // namespace kvx
