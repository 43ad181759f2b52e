// The status bar: the most important message on the left, cut to the room the
// scene counts and the renderer name leave it; those stay whole on the right.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "menus/menus.h"
#include "panels/properties.h"
#include "parts/parts.h"
#include "scene/tree.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

const ImVec4 ERROR_COLOR = ui::rgba(255, 110, 90);
const ImVec4 EYEDROPPER_COLOR = ui::rgba(100, 235, 255);
const ImVec4 PLACING_COLOR = ui::rgba(255, 160, 40);

std::string eyedropper_text(const App& app) {
  if (!app.eyedropper_apply)
    return "Eyedropper PICK \u2013 click any object to copy its color, PBR & texture "
           "(Shift+Click to apply \u00b7 Right-click/Esc to exit)";
  if (!app.copied_material)
    return "Eyedropper PICK \u2013 click any object to copy its color & texture (Right-click/Esc to exit)";
  const CopiedMaterial& m = *app.copied_material;
  return fmt::format(
      "Eyedropper APPLY ({} \u00b7 {}) \u2013 click any object to apply \u00b7 Alt+Click to pick another \u00b7 "
      "Right-click/Esc to exit",
      m.name, texture_display_name(m.material.texture));
}

// A part shows its library name, or its raw id when find_part finds none; a component is looked up
// by id among the top-level component roots only, else gets the default name.
std::string placed_name(const App& app, const PlaceTarget& target) {
  if (const auto* part = std::get_if<PlaceTarget::Part>(&target.v)) {
    const Part* p = find_part(part->id);
    return p ? std::string(p->name) : part->id;
  }
  const NodeId id = std::get<PlaceTarget::Component>(target.v).id;
  for (const Node& root : app.document.components)
    if (root.id == id) return root.name;
  return std::string(default_component_name());
}

}  // namespace

std::string_view default_component_name() { return "Component"; }

// An index past the table, for example from an out-of-range cast, falls back to the first name.
std::string_view texture_display_name(TextureKind kind) {
  const size_t i = static_cast<size_t>(kind);
  return i < TEXTURE_NAMES.size() ? TEXTURE_NAMES[i] : TEXTURE_NAMES[0];
}

// status_line chooses the source by priority; this only turns the chosen source into text and a
// colour.
StatusText status_message(const App& app, TimePoint now) {
  const StatusLine line = status_line(app, now);
  switch (line.source) {
    case StatusSource::None:
      return {};
    case StatusSource::CompileError:
      return {fmt::format("\u26A0 {}", line.text), ERROR_COLOR};
    case StatusSource::Eyedropper:
      return {eyedropper_text(app), EYEDROPPER_COLOR};
    case StatusSource::Placing:
      // Relies on app.placing holding a target whenever status_line reports Placing, as it is
      // dereferenced unchecked.
      return {fmt::format("Placing {} \u2013 click any surface to drop (Right-click or Esc to stop)",
                          placed_name(app, *app.placing)),
              PLACING_COLOR};
    case StatusSource::Message:
      // A plain message uses the theme's text colour unless it is an error.
      return {std::string(line.text), line.is_error ? std::optional<ImVec4>(ERROR_COLOR) : std::nullopt};
  }
  return {};
}

std::string status_counts_text(const App& app) {
  size_t nodes = 0;
  // Only the trees in document.nodes are counted; component definitions are not.
  for (const Node& root : app.document.nodes) count_nodes(root, nodes);
  // Without a compiled program both counts are 0.
  const size_t primitives = app.program ? app.program->prim_nodes.size() : 0;
  const size_t instructions = app.program ? app.program->code.size() : 0;
  return fmt::format("{} nodes \u00b7 {} primitives \u00b7 {} instructions", nodes, primitives, instructions);
}

void status_panel_ui(App& app) {
  const StatusText message = status_message(app, app.now());
  const std::string counts = status_counts_text(app);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The right-hand part: counts, a separator, the renderer name at the edge.
  const float right_width =
      ui::text_width(counts) + spacing + 1.0f + spacing + ui::text_width(app.renderer_text);
  const float left = ImGui::GetCursorPosX();
  // If the right part is wider than the bar, it starts at the cursor and room goes negative, so no
  // message is drawn.
  const float right_start = std::fmax(left, ImGui::GetWindowContentRegionMax().x - right_width);
  // Example: content edge 800, right_width 300, left 8, spacing 8 gives right_start 500 and room
  // 484.
  const float room = right_start - left - spacing;

  if (!message.text.empty() && room > 0) {
    const std::string bounded = ui::bounded_text(message.text);
    const std::string shown = ui::ellipsize(bounded, room);
    if (message.color)
      ui::colored_text(*message.color, shown);
    else
      ui::text(shown);
    // A cut message shows whole while the pointer rests on it.
    if (shown != message.text) ui::item_tooltip(bounded.c_str());
  } else {
    // Keeps the row one text line tall when no message is drawn.
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
  }
  ImGui::SameLine(right_start);
  ui::text(counts);
  ImGui::SameLine();
  // The vertical separator comes from the toolkit's internal header.
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  ui::text(app.renderer_text);
}

}  // namespace kvx
