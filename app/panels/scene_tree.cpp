// The scene tree's rows and the components list.
#include "panels/scene_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "base/colour.h"
#include "ir/operands.h"
#include "panels/properties.h"
#include "scene/tree.h"
#include "ui/elide.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

// Indexed through op_index, so any CsgOp value above 3 shows the fourth text rather than reading
// past the four entries.
const std::array<const char*, 4> OP_TOOLTIPS = {
    "Union with the shapes above (click symbol to change)",
    "Subtracted from the shapes above (click symbol to change)",
    "Intersected with the shapes above (click symbol to change)",
    "Hard-surface Inset: applies pocket cuts and inner hardware directly to the host surface",
};

namespace {

// Alpha factor for a hidden node's text, op symbol and marker: an alpha of 255 becomes 102 through
// dimmed.
constexpr float HIDDEN_FADE = 0.4f;
// Applied on top of the disabled-text colour for the crossed-out eye and the hover-only unlock
// icon, so they read weaker than ordinary disabled text.
constexpr float WEAK_FADE = 0.6f;

// Clamps the op to 0..3 so it can index the four OP_TOOLTIPS entries; the same index picks the
// row's OP_SYMBOLS entry.
size_t op_index(CsgOp op) { return std::min<size_t>(static_cast<size_t>(op), 3); }

// Turns a NodeId into the pointer form ImGui::PushID accepts, so a row's ID scope follows its node
// rather than its position and keeps its press or drag state when siblings move.
const void* id_key(NodeId id) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(id)); }

// Rounds each coordinate to the nearest whole point: 10.5 becomes 11 and 10.49 becomes 10.
ImVec2 snapped(ImVec2 p) { return ImVec2(std::floor(p.x + 0.5f), std::floor(p.y + 0.5f)); }

void text_at(ImDrawList* dl, ImFont* font, float size, ImVec2 left_middle, ImU32 col, std::string_view s) {
  // The bounded string is both measured and drawn, so the centring uses the height of the text
  // actually shown.
  const std::string shown = ui::bounded_text(s);
  const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
  ui::draw_text(dl, font, size, snapped(ImVec2(left_middle.x, left_middle.y - ts.y * 0.5f)), col, shown);
}

// The text cut with "…" to end before `right` (names never run under the icons
// at the row's end).
std::string fitted(ImFont* font, float size, float left, float right, const std::string& s) {
  // Width available is right minus left; for a node row that is from x0+50 to 46 points before the
  // row's right edge, clear of the lock and eye icons.
  return ui::ellipsize(s, right - left, [&](std::string_view t) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  });
}

void text_centred(ImDrawList* dl, ImFont* font, float size, ImVec2 c, ImU32 col, const char* s) {
  // Centres on both axes by subtracting half the measured width and height from c.
  const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, s);
  dl->AddText(font, size, snapped(ImVec2(c.x - ts.x * 0.5f, c.y - ts.y * 0.5f)), col, s);
}

ImU32 swatch_color(const glm::vec3& linear) {
  // Node colours are stored linear and converted to sRGB for display; the swatch is always opaque.
  return ImGui::ColorConvertFloat4ToU32(
      ImVec4(linear_to_srgb(linear.x), linear_to_srgb(linear.y), linear_to_srgb(linear.z), 1.0f));
}

// The fold arrow: down when expanded, right when folded.
void fold_arrow(ImDrawList* dl, ImVec2 c, bool expanded, ImU32 col) {
  // Expanded draws an 8-wide, 5-tall triangle pointing down; folded draws a 5-wide, 8-tall one
  // pointing right, both about c.
  if (expanded)
    dl->AddTriangleFilled(ImVec2(c.x - 4, c.y - 2), ImVec2(c.x + 4, c.y - 2), ImVec2(c.x, c.y + 3), col);
  else
    dl->AddTriangleFilled(ImVec2(c.x - 2, c.y - 4), ImVec2(c.x + 3, c.y), ImVec2(c.x - 2, c.y + 4), col);
}

void row_background(ImDrawList* dl, const ImRect& r, bool selected, bool hovered) {
  // Selection wins over hover; a row that is neither gets no fill and shows the window background.
  if (selected)
    dl->AddRectFilled(r.Min, r.Max, SELECTION_FILL, 3.0f);
  else if (hovered)
    dl->AddRectFilled(r.Min, r.Max, ImGui::GetColorU32(ImGuiCol_HeaderHovered), 3.0f);
}

// Where a click was: the pointer, or the row's centre when there is none.
ImVec2 click_point(const ImRect& r) {
  // 11 is half of TREE_ROW_HEIGHT, so the fallback is the row's vertical middle at its horizontal
  // middle.
  return ImGui::IsMousePosValid() ? ImGui::GetIO().MousePos : ImVec2((r.Min.x + r.Max.x) * 0.5f, r.Min.y + 11.0f);
}

// The second click of a double click is being released.
bool double_click_release() { return ImGui::GetIO().MouseClickedLastCount[ImGuiMouseButton_Left] == 2; }

// Answers the whole label when it was cut to fit.
std::optional<std::string> paint_node_row(const Node& node, const ImRect& r, size_t depth, bool selected,
                                          bool hovered) {
  // Painting only: this adds no ImGui items, so the invisible button stays the row's last item for
  // the menu and drag and drop.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Fonts fonts = ui::interface_fonts();
  const float fade = node.visible ? 1.0f : HIDDEN_FADE;
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 weak = dimmed(ImGui::GetColorU32(ImGuiCol_TextDisabled), WEAK_FADE);
  const ImU32 row_text = dimmed(text, fade);
  // Layout from x0: fold arrow centred at +7, op symbol at +23, kind marker at +40, label from
  // +50; lock at right-36 and eye at right-14. node_row_part tests boxes around these same
  // offsets.
  const float x0 = row_indent_origin(r.Min.x, depth);
  const float cy = r.Min.y + TREE_ROW_HEIGHT * 0.5f;
  const float right = r.Max.x;

  // Clipping to the row keeps icons and long text from spilling into neighbouring rows.
  dl->PushClipRect(r.Min, r.Max, true);
  row_background(dl, r, selected, hovered);
  if (node.is_group()) fold_arrow(dl, ImVec2(x0 + 7, cy), node.expanded, row_text);
  const OpSymbol& op = OP_SYMBOLS[op_index(node.op)];
  const ImU32 op_colour = IM_COL32(op.rgb[0], op.rgb[1], op.rgb[2], 255);
  text_centred(dl, fonts.monospace, 14.0f, ImVec2(x0 + 23, cy), dimmed(op_colour, fade), op.symbol);

  const ImVec2 marker(x0 + 40, cy);
  if (node.is_group()) {
    ui::draw_icon(dl, ui::Icon::Folder, marker, 12.0f, row_text);
  } else if (node.as<NodeKind::Instance>()) {
    text_centred(dl, fonts.proportional, 13.0f, marker, dimmed(COMPONENT_BLUE, fade), "\u25C7");
  } else if (node.as<NodeKind::Decal>()) {
    ui::draw_icon(dl, ui::Icon::Label, marker, 11.0f, dimmed(ACCENT_ORANGE, fade));
  } else {
    dl->AddRectFilled(ImVec2(x0 + 35, cy - 5), ImVec2(x0 + 45, cy + 5), dimmed(swatch_color(node.color), fade), 2.0f);
  }

  // Bounded before fitting, so the whole text returned for the tooltip is the same string the
  // fitted label was cut from.
  const std::string whole = ui::bounded_text(row_label(node));
  const std::string label = fitted(fonts.proportional, 13.0f, x0 + 50, right - 46, whole);
  text_at(dl, fonts.proportional, 13.0f, ImVec2(x0 + 50, cy), row_text, label);

  // The eye and lock use the plain or weak text colour and are not faded with the row, so the
  // visibility state stays readable on hidden nodes.
  const ImVec2 eye(right - 14, cy);
  if (node.visible) {
    ui::draw_icon(dl, ui::Icon::Eye, eye, 13.0f, text);
  } else {
    ui::draw_icon(dl, ui::Icon::Eye, eye, 13.0f, weak);
    dl->AddLine(ImVec2(eye.x - 7, eye.y + 6), ImVec2(eye.x + 7, eye.y - 6), weak, 1.5f);
  }
  const ImVec2 lock(right - 36, cy);
  if (node.locked)
    ui::draw_icon(dl, ui::Icon::Lock, lock, 12.0f, text);
  else if (hovered)
    ui::draw_icon(dl, ui::Icon::Unlock, lock, 12.0f, weak);
  dl->PopClipRect();
  // A label whose byte length is unchanged is taken as uncut, and no hover text is asked for.
  if (label.size() == whole.size()) return std::nullopt;
  return whole;
}

void node_row_click(const Node& node, const ImRect& r, size_t depth, OutlinerState& st) {
  const NodeId id = node.id;
  // Hit-testing reuses the painted offsets, so each click yields exactly one part action.
  switch (node_row_part(r, depth, node.is_group(), click_point(r))) {
    case RowPart::Eye: st.actions.push_back({Action::ToggleVisible{id}}); break;
    case RowPart::Lock: st.actions.push_back({Action::ToggleLocked{id}}); break;
    case RowPart::Arrow: st.actions.push_back({Action::ToggleExpanded{id}}); break;
    case RowPart::Op: st.actions.push_back({Action::CycleOp{id}}); break;
    case RowPart::Rest: st.actions.push_back({Action::Select{id}}); break;
  }
  // On the release of a double click on a group, a ToggleExpanded is queued after the part's own
  // action.
  if (node.is_group() && double_click_release()) st.actions.push_back({Action::ToggleExpanded{id}});
}

// Answers the whole label when it was cut to fit.
std::optional<std::string> paint_component_row(const Node& root, size_t count, const ImRect& r, bool selected,
                                               bool hovered) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Fonts fonts = ui::interface_fonts();
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const float cy = r.Min.y + TREE_ROW_HEIGHT * 0.5f;
  dl->PushClipRect(r.Min, r.Max, true);
  row_background(dl, r, selected, hovered);
  // Arrow centred at Min.x+11 and the "+" at Max.x-14 match the Arrow box (Min.x+4 to +18) and the
  // Place box (Max.x-24 to -4) in component_row_part.
  fold_arrow(dl, ImVec2(r.Min.x + 11, cy), root.expanded, text);
  text_centred(dl, fonts.proportional, 12.0f, ImVec2(r.Min.x + 26, cy), COMPONENT_BLUE, "\u25C6");
  // The count is added after bounding the name, so bounding never removes it; e.g. a name "Bolt"
  // with count 3 gives "Bolt (×3)". A cut label's hover text therefore includes the count.
  const std::string whole = fmt::format("{} (\u00D7{})", ui::bounded_text(root.name), count);
  const std::string label = fitted(fonts.proportional, 13.0f, r.Min.x + 38, r.Max.x - 26, whole);
  text_at(dl, fonts.proportional, 13.0f, ImVec2(r.Min.x + 38, cy), text, label);
  text_centred(dl, fonts.monospace, 14.0f, ImVec2(r.Max.x - 14, cy), ACCENT_ORANGE, "+");
  dl->PopClipRect();
  if (label.size() == whole.size()) return std::nullopt;
  return whole;
}

// One row of the full width, sensing clicks (and drags). Rows scrolled out of
// view are laid out but not painted (`shown` is false); the row being pressed
// or dragged stays shown wherever it is, so its drag lives on.
struct RowItem {
  bool clicked = false;
  ImRect rect;
  bool hovered = false;
  bool shown = false;
};

RowItem row_item(const char* id) {
  RowItem row;
  // Kept at least 1 point wide, as InvisibleButton rejects a zero size.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // True on the release of a press that started on this row; later code reads this button as the
  // last item.
  row.clicked = ImGui::InvisibleButton(id, ImVec2(width, TREE_ROW_HEIGHT));
  row.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  row.hovered = ImGui::IsItemHovered();
  // IsItemActive keeps a pressed row painted and handled while scrolled out of view, so its drag
  // source is still submitted.
  row.shown = ImGui::IsItemVisible() || ImGui::IsItemActive();
  return row;
}

void component_row_ui(const Node& root, size_t count, OutlinerState& st) {
  // Called inside the "components" ID scope, so a definition's ID cannot collide with a scene node
  // row of the same NodeId.
  ImGui::PushID(id_key(root.id));
  const RowItem row = row_item("##component");
  const ImRect& r = row.rect;
  if (row.shown) {
    const std::optional<std::string> cut =
        paint_component_row(root, count, r, st.selection == root.id, row.hovered);
    if (row.clicked) {
      switch (component_row_part(r, click_point(r))) {
        case ComponentRowPart::Place:
          st.actions.push_back({Action::StartPlacing{PlaceTarget{PlaceTarget::Component{root.id}}}});
          break;
        case ComponentRowPart::Arrow: st.actions.push_back({Action::ToggleExpanded{root.id}}); break;
        case ComponentRowPart::Rest: st.actions.push_back({Action::Select{root.id}}); break;
      }
      if (double_click_release()) st.actions.push_back({Action::ToggleExpanded{root.id}});
    }
    // Reads the invisible button as the last item, so a right click anywhere on the row opens this
    // menu; rows not shown never open it.
    if (ImGui::BeginPopupContextItem("##menu")) {
      component_context_menu(st.actions, root, count);
      ImGui::EndPopup();
    }
    // A cut name shows whole on hover.
    if (cut && row.hovered) ui::tooltip(*cut);
  }
  // Children are laid out even when this row is not shown, so positions below stay right; they
  // start at depth 1 under the definition root.
  if (root.expanded)
    if (const auto* kids = root.children()) outliner_rows_ui(*kids, root.id, 1, st);
  ImGui::PopID();
}

}  // namespace

ImU32 dimmed(ImU32 col, float factor) {
  // Alpha is scaled and 0.5 added, then the cast truncates, which rounds: alpha 255 at factor 0.6
  // gives 153.5, stored as 153.
  const float a = static_cast<float>((col >> IM_COL32_A_SHIFT) & 0xFF) * factor + 0.5f;
  // Clamped to 0..255, so factors above 1 saturate at 255 rather than spilling into the colour
  // bits.
  const uint32_t alpha = static_cast<uint32_t>(std::fmin(std::fmax(a, 0.0f), 255.0f));
  // Only the alpha byte is replaced; red, green and blue are kept.
  return (col & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
}

std::string row_label(const Node& node) {
  std::string s = node.name;
  // Suffixes follow a fixed order, the blend mark first: a blending node "Rim" whose array gives 6
  // copies reads "Rim ~ ×6".
  if (node.blend > 0.0f) s += " ~";
  if (!node.array.is_none()) s += fmt::format(" \u00D7{}", array_copy_count(node.array));
  return s;
}

// Each depth step adds TREE_INDENT after a 4-point margin: depth 2 at left 100 gives 132.
float row_indent_origin(float left, size_t depth) { return left + 4.0f + TREE_INDENT * static_cast<float>(depth); }

RowPart node_row_part(const ImRect& row, size_t depth, bool is_group, ImVec2 p) {
  const float cy = row.Min.y + TREE_ROW_HEIGHT * 0.5f;
  const float x0 = row_indent_origin(row.Min.x, depth);
  auto in = [&](float x_lo, float x_hi, float y_lo, float y_hi) {
    return p.x >= x_lo && p.x <= x_hi && p.y >= y_lo && p.y <= y_hi;
  };
  // Eye and lock boxes span cy±11, the full 22-point row height, and are tested first, so they win
  // over anything at the left.
  if (in(row.Max.x - 24, row.Max.x - 4, cy - 11, cy + 11)) return RowPart::Eye;
  if (in(row.Max.x - 46, row.Max.x - 26, cy - 11, cy + 11)) return RowPart::Lock;
  // Only groups have an arrow box; a leaf clicked at x0+5 misses the op box starting at x0+15 and
  // falls to Rest, which selects.
  if (is_group && in(x0, x0 + 14, row.Min.y, row.Min.y + TREE_ROW_HEIGHT)) return RowPart::Arrow;
  if (in(x0 + 15, x0 + 31, row.Min.y, row.Min.y + TREE_ROW_HEIGHT)) return RowPart::Op;
  return RowPart::Rest;
}

ComponentRowPart component_row_part(const ImRect& row, ImVec2 p) {
  const float cy = row.Min.y + TREE_ROW_HEIGHT * 0.5f;
  auto in = [&](float x_lo, float x_hi, float y_lo, float y_hi) {
    return p.x >= x_lo && p.x <= x_hi && p.y >= y_lo && p.y <= y_hi;
  };
  if (in(row.Max.x - 24, row.Max.x - 4, cy - 11, cy + 11)) return ComponentRowPart::Place;
  if (in(row.Min.x + 4, row.Min.x + 18, row.Min.y, row.Min.y + TREE_ROW_HEIGHT)) return ComponentRowPart::Arrow;
  return ComponentRowPart::Rest;
}

std::vector<size_t> component_instance_counts(const Document& doc) {
  std::vector<size_t> counts;
  // With no definitions nothing is walked and the result is empty.
  if (doc.components.empty()) return counts;
  std::vector<NodeId> refs;
  for (const Node& n : doc.nodes) collect_component_refs(n, refs);
  // Sorting lets each definition count its references with one binary search: refs {5,5,9} and
  // definition ids 5 and 7 give counts 2 and 0.
  std::sort(refs.begin(), refs.end());
  counts.reserve(doc.components.size());
  for (const Node& c : doc.components) {
    const auto [lo, hi] = std::equal_range(refs.begin(), refs.end(), c.id);
    counts.push_back(static_cast<size_t>(hi - lo));
  }
  return counts;
}

void outliner_row_ui(const Node& node, std::optional<NodeId> parent, size_t index, size_t depth,
                     OutlinerState& st) {
  // Each row's ID scope is keyed by node id, so row_drag_and_drop and the menu see per-node IDs.
  ImGui::PushID(id_key(node.id));
  const RowItem row = row_item("##row");
  const ImRect& r = row.rect;
  if (row.shown) {
    const std::optional<std::string> cut = paint_node_row(node, r, depth, st.selection == node.id, row.hovered);
    if (row.clicked) node_row_click(node, r, depth, st);
    // Drag and drop and the menu read the row as the last item; the hover text
    // opens a window of its own, so it comes last.
    const auto* kids = node.children();
    // index is the row's position among its siblings and child_count is 0 for nodes without a
    // child list; drop_move reads these to place a dropped node.
    const RowPlace place{parent, index, node.id, node.is_group(), node.expanded, kids ? kids->size() : 0};
    row_drag_and_drop(node, place, r, st);
    if (ImGui::BeginPopupContextItem("##menu")) {
      node_context_menu(st.actions, node);
      ImGui::EndPopup();
    }
    // A cut name shows whole on hover, above the op's text.
    if (row.hovered && cut)
      ui::tooltip(*cut + "\n" + OP_TOOLTIPS[op_index(node.op)]);
    else if (row.hovered)
      ImGui::SetTooltip("%s", OP_TOOLTIPS[op_index(node.op)]);
  }
  ImGui::PopID();
}

void outliner_rows_ui(const std::vector<Node>& nodes, std::optional<NodeId> parent, size_t depth,
                      OutlinerState& st) {
  // Pre-order: each row is followed straight away by its expanded subtree, one depth deeper, so
  // rows appear in tree order.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    outliner_row_ui(n, parent, i, depth, st);
    // Children of folded groups are not submitted at all and take no space.
    if (n.expanded)
      if (const auto* kids = n.children()) outliner_rows_ui(*kids, n.id, depth + 1, st);
  }
}

void components_heading_ui() {
  ui::strong_text("Components");
  // The note goes below the heading when the row has no room for it.
  constexpr std::string_view note = "(edit once \u2192 updates all)";
  ImGui::SameLine();
  // After SameLine the remaining width is compared with the note's; when it does not fit, the note
  // starts a new line.
  if (ImGui::GetContentRegionAvail().x < ui::text_width(note)) ImGui::NewLine();
  ui::fitted_text(note, ImGui::GetContentRegionAvail().x, ui::TextStyle::Weak);
}

void scene_outliner_ui(const Document& doc, OutlinerState& st) {
  // Zero vertical spacing stacks rows exactly TREE_ROW_HEIGHT apart so their backgrounds touch;
  // popped at the end of this function, so the pair must stay balanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  outliner_rows_ui(doc.nodes, std::nullopt, 0, st);

  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Clicking the empty strip below the rows queues a Select of nothing, which clears the
  // selection.
  if (ImGui::InvisibleButton("##strip", ImVec2(width, TREE_STRIP_HEIGHT)))
    st.actions.push_back({Action::Select{std::nullopt}});
  // root_count lets a drop on the strip target the end of the top level.
  strip_drop(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), doc.nodes.size(), st);

  if (!doc.components.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    components_heading_ui();
    ImGui::Dummy(ImVec2(0, 4));
    // counts is in doc.components order, so counts[i] belongs to doc.components[i].
    const std::vector<size_t> counts = component_instance_counts(doc);
    ImGui::PushID("components");
    for (size_t i = 0; i < doc.components.size(); ++i) component_row_ui(doc.components[i], counts[i], st);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

}  // namespace kvx
