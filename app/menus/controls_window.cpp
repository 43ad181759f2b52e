// The Controls window: a fixed reference of the mouse and keyboard controls.
#include <imgui.h>

#include "menus/menus.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

// Display text only: nothing in this file reads or sets a binding, and the rows are drawn in this
// order.
const std::array<ControlRow, 15> CONTROLS = {{
    {"Orbit", "Middle mouse / Right mouse / Alt + Left drag"},
    {"Pan", "Shift + Middle or Right drag"},
    {"Zoom", "Mouse wheel / Ctrl + Middle drag"},
    {"Select", "Left click (viewport or outliner)"},
    {"Drop part on surface", "Parts Library \u2192 click or drag onto any 3D surface"},
    {"Move / Rotate / Scale", "W (G) / E (R) / S \u2013 drag the gizmo handles"},
    {"Snap while dragging", "Hold Ctrl (1 mm, 15\u00b0, 0.1\u00d7)"},
    {"Frame selected / all", "F / Home (A)"},
    {"Front / Right / Top view", "1 / 3 / 7, toggle orthographic: 5"},
    {"Hide selected", "H"},
    {"Duplicate / Delete", "Ctrl+D / Del (X)"},
    {"Group / Ungroup", "Ctrl+G / Ctrl+Shift+G"},
    {"Undo / Redo", "Ctrl+Z / Ctrl+Y"},
    {"Reorder / re-parent", "Drag rows in the outliner"},
    {"Change operation", "Click the +/\u2212/\u2229 symbol in the outliner"},
}};

void controls_window_ui() {
  // Columns fit their texts: the window takes the size of its content.
  if (!ImGui::BeginTable("##controls", 2, ImGuiTableFlags_SizingFixedFit)) return;
  // Runs only after BeginTable succeeded, so EndTable below is never called for a table that was
  // not begun.
  controls_table_ui();
  ImGui::EndTable();
}

void controls_table_ui() {
  // Each row puts the action in strong text in the first column and its binding in plain text in
  // the second.
  for (const ControlRow& r : CONTROLS) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui::strong_text(r.action);
    ImGui::TableNextColumn();
    ui::text(r.binding);
  }
}

}  // namespace kvx
