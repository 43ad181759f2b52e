// The Combine section: how the node joins the result of the nodes above it.
#include <fmt/format.h>
#include <imgui.h>

#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "ui/elide.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace kvx {

const std::array<OpSymbol, 4> OP_SYMBOLS = {{
    {CsgOp::Union, "+", "Union", {120, 200, 110}},
    {CsgOp::Subtract, "\u2212", "Subtract", {235, 100, 90}},
    {CsgOp::Intersect, "\u2229", "Intersect", {110, 160, 240}},
    {CsgOp::Inset, "\u25e9", "Inset", {245, 195, 70}},
}};

void combine_section(CsgOp& op, float& blend, BlendMode& blend_mode, float& color_bleed, bool& keep_host_color) {
  csg_op_selector(op);
  if (begin_grid("combine_grid")) {
    combine_blend_ui(op, blend, blend_mode, color_bleed, keep_host_color);
    end_grid();
  }
  ui::weak_text("Combined with the result of the nodes above it in the same group.", true);
}

void csg_op_selector(CsgOp& op) {
  ui::WrapRow row;
  // A dimmed selection fill keeps the coloured captions readable.
  ImVec4 fill = ui::theme().selection_bg;
  fill.w = 0.35f;
  ImGui::PushStyleColor(ImGuiCol_Header, fill);
  for (const OpSymbol& o : OP_SYMBOLS) {
    const std::string caption = fmt::format("{} {}", o.symbol, o.name);
    const ImVec4 colour = ui::rgb(o.rgb[0], o.rgb[1], o.rgb[2]);
    row.next(ui::WrapRow::button_width(caption.c_str()));
    if (ui::selectable_button(caption.c_str(), op == o.op, &colour) && op != o.op) op = o.op;
  }
  ImGui::PopStyleColor();
}

void combine_blend_ui(CsgOp& op, float& blend, BlendMode& blend_mode, float& color_bleed, bool& keep_host_color) {
  grid_label("Blend");
  length_drag(blend, 0.0f).place("blend");
  ui::item_tooltip("Transition radius (0 = sharp hard edge)");

  grid_label("Edge");
  blend_mode_radio(blend_mode);

  // Read after the blend editor, so raising the blend shows the row at once.
  if (blend > 0.0f) {
    grid_label("Color / Tex Bleed");
    slider_value("color_bleed", color_bleed, 0.0f, 1.0f,
                 "How far color & texture bleed across the blend seam (0 = crisp hard cut, 1 = full smooth "
                 "bleed)");
  }
  // One row for the one setting (a second box on the same flag only repeated it).
  if (op == CsgOp::Subtract) {
    grid_label("Cut Walls");
    ui::fitted_checkbox("Keep host color", &keep_host_color);
    ui::item_tooltip("Keep the host surface's own color & texture inside the subtracted pocket");
  }
}

void blend_mode_radio(BlendMode& blend_mode) {
  // The second choice goes below the first when the cell is too narrow.
  ui::WrapRow row;
  row.next(ui::WrapRow::button_width("Smooth"));
  if (ui::selectable_button("Smooth", blend_mode == BlendMode::Smooth) && blend_mode != BlendMode::Smooth)
    blend_mode = BlendMode::Smooth;
  row.next(ui::WrapRow::button_width("Chamfer (45\u00b0)"));
  // Alone on its row it may still be wider than the cell: then its caption is cut.
  const char* chamfer = "Chamfer (45\u00b0)";
  bool cut = false;
  const std::string caption = ui::fitted_label(
      chamfer, ImGui::GetContentRegionAvail().x - 2.0f * ImGui::GetStyle().FramePadding.x, &cut);
  const bool clicked = ui::selectable_button(caption.c_str(), blend_mode == BlendMode::Chamfer);
  if (cut) ui::item_tooltip(chamfer);
  if (clicked &&
      blend_mode != BlendMode::Chamfer)
    blend_mode = BlendMode::Chamfer;
}

}  // namespace kvx
