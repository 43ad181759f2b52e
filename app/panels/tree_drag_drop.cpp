// Moving nodes by dragging tree rows: the drop zones of a row, the drag ghost,
// the feedback lines and the MoveNode a drop asks for. Whether the move is
// allowed is the document's decision when the Action is applied.
#include <cfloat>
#include <cstring>

#include "panels/scene_tree.h"
#include "ui/fonts.h"
#include "ui/text.h"

namespace kvx {

namespace {

constexpr float FEEDBACK_WIDTH = 2.0f;
constexpr ImGuiDragDropFlags PEEK = ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect;

NodeId payload_node(const ImGuiPayload& p) {
  NodeId id = 0;
  if (p.DataSize == sizeof id) std::memcpy(&id, p.Data, sizeof id);
  return id;
}

// The dragged node's name beside the pointer, above every panel.
void paint_ghost(const std::string& name, ImVec2 p) {
  if (name.empty()) return;
  ImFont* font = ui::interface_fonts().proportional;
  const std::string shown = ui::bounded_text(name);
  const ImVec2 ts = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
  ui::draw_text(ImGui::GetForegroundDrawList(), font, 13.0f, ImVec2(p.x + 14.0f, p.y - ts.y * 0.5f), ACCENT_ORANGE,
                shown);
}

void paint_feedback(const ImRect& r, DropMark mark) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  switch (mark) {
    case DropMark::Above:
      dl->AddLine(ImVec2(r.Min.x, r.Min.y), ImVec2(r.Max.x, r.Min.y), ACCENT_ORANGE, FEEDBACK_WIDTH);
      break;
    case DropMark::Below:
      dl->AddLine(ImVec2(r.Min.x, r.Max.y), ImVec2(r.Max.x, r.Max.y), ACCENT_ORANGE, FEEDBACK_WIDTH);
      break;
    case DropMark::Into:
      // A 2-wide stroke inside the rectangle inset by 1 (the painter strokes
      // half a point inside the corners it is given).
      dl->AddRect(ImVec2(r.Min.x + 1.5f, r.Min.y + 1.5f), ImVec2(r.Max.x - 1.5f, r.Max.y - 1.5f), ACCENT_ORANGE, 3.0f,
                  0, FEEDBACK_WIDTH);
      break;
  }
}

}  // namespace

float drop_fraction(const ImRect& row, float pointer_y) {
  const float h = row.Max.y - row.Min.y;
  return h > 0.0f ? (pointer_y - row.Min.y) / h : 0.0f;
}

DropMark drop_mark(bool is_group, float t) {
  if (!is_group) return t < 0.5f ? DropMark::Above : DropMark::Below;
  if (t < 0.25f) return DropMark::Above;
  if (t > 0.75f) return DropMark::Below;
  return DropMark::Into;
}

Action::MoveNode drop_move(const RowPlace& row, NodeId dragged, float t) {
  switch (drop_mark(row.is_group, t)) {
    case DropMark::Above: return {dragged, row.parent, row.index};
    case DropMark::Below:
      if (row.is_group && row.expanded && row.child_count > 0) return {dragged, row.node, 0};
      return {dragged, row.parent, row.index + 1};
    case DropMark::Into: return {dragged, row.node, row.child_count};
  }
  return {dragged, row.parent, row.index};
}

void row_drag_and_drop(const Node& node, const RowPlace& place, const ImRect& rect, OutlinerState& st) {
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
    ImGui::SetDragDropPayload(NODE_PAYLOAD, &node.id, sizeof node.id, ImGuiCond_Once);
    if (ImGui::IsMousePosValid()) paint_ghost(node.name, ImGui::GetIO().MousePos);
    ImGui::EndDragDropSource();
  }
  // The toolkit offers no target on the row the drag started from.
  if (!ImGui::BeginDragDropTarget()) return;
  if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(NODE_PAYLOAD, PEEK)) {
    const NodeId dragged = payload_node(*p);
    if (dragged != node.id && ImGui::IsMousePosValid()) {
      const float t = drop_fraction(rect, ImGui::GetIO().MousePos.y);
      paint_feedback(rect, drop_mark(place.is_group, t));
      if (p->IsDelivery()) st.actions.push_back({drop_move(place, dragged, t)});
    }
  }
  ImGui::EndDragDropTarget();
}

void strip_drop(const ImRect& strip, size_t root_count, OutlinerState& st) {
  if (!ImGui::BeginDragDropTarget()) return;
  if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(NODE_PAYLOAD, PEEK)) {
    const float y = strip.Min.y + 1.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(strip.Min.x, y), ImVec2(strip.Max.x, y), ACCENT_ORANGE,
                                        FEEDBACK_WIDTH);
    if (p->IsDelivery()) st.actions.push_back({Action::MoveNode{payload_node(*p), std::nullopt, root_count}});
  }
  ImGui::EndDragDropTarget();
}

}  // namespace kvx
