// The right "Properties" panel: heading, the hint without a selection, and for
// a selected node its banner, name, flags, sections and action buttons.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "panels/panels.h"
#include "panels/properties.h"
#include "scene/tree.h"
#include "ui/panels.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

// Shown under the heading when nothing is selected.
constexpr const char* NO_SELECTION_HINT = "Select a shape in the viewport or the scene tree.";
// Shown under "Quick start" when nothing is selected; the text wraps to the panel width.
constexpr const char* QUICK_START =
    "\u2022 Add shapes from the toolbar or drop ready-made parts from the Parts Library onto any surface.\n"
    "\u2022 Each shape combines with those above it: + union, \u2212 subtract, \u2229 intersect.\n"
    "\u2022 Blend > 0 creates smooth fillets or 45\u00b0 chamfers.\n"
    "\u2022 Arrays repeat shapes linearly, on a grid, or around a center point.\n"
    "\u2022 Components keep copies linked: edit once to update all.\n"
    "\u2022 File \u2192 Export Mesh writes STL (hard edges), OBJ, or glTF (.glb with PBR materials).";

// Premultiplied (11, 21, 32, 35), as Dear ImGui takes it: straight alpha.
constexpr ImU32 BANNER_FILL = IM_COL32(80, 153, 233, 35);
// Space between the box outline and its content on every side.
constexpr float BANNER_MARGIN = 6.0f;

// Draws `body` inside a box with the standard outline and a translucent fill,
// as wide as the area.
template <class F>
void framed_box(ImU32 fill, F&& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The body is drawn on channel 1 first, so its height is known before the background is drawn.
  // The fill and outline then go on channel 0, and merging puts them behind the body.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + BANNER_MARGIN, start.y + BANNER_MARGIN));
  ImGui::BeginGroup();
  // The wrap position is window-local: the right edge less the margin, minus the window's
  // position, plus the scroll offset.
  ImGui::PushTextWrapPos(start.x + width - BANNER_MARGIN - ImGui::GetWindowPos().x + ImGui::GetScrollX());
  body();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + BANNER_MARGIN);
  dl->ChannelsSetCurrent(0);
  const float rounding = ImGui::GetStyle().FrameRounding;
  dl->AddRectFilled(start, end, fill, rounding);
  dl->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), rounding);
  dl->ChannelsMerge();
  // The cursor goes back to the box's top, and a dummy of the full box height becomes one item, so
  // the layout continues below the bottom margin.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, end.y - start.y));
}

// A normal-size button in a wrapping row.
bool row_button(ui::WrapRow& row, const char* label) {
  // The row reserves the button's width first and may move to a new line before the button is
  // drawn.
  row.next(ui::WrapRow::button_width(label));
  return ImGui::Button(label);
}

}  // namespace

SelectionContext selection_context(const Document& doc, NodeId id) {
  SelectionContext ctx;
  ctx.locked = is_locked(doc, id);
  // Only the definition roots in doc.components count; a node deeper inside a definition is not a
  // root.
  for (const Node& root : doc.components) {
    if (root.id == id) {
      ctx.is_definition_root = true;
      break;
    }
  }
  // The component root is the node itself when it is a definition root. Otherwise it is the first
  // definition whose children contain the node; a node in the scene trees gets none.
  for (const Node& root : doc.components) {
    if (root.id == id) {
      ctx.component_root = id;
      break;
    }
    bool inside = false;
    if (const auto* kids = root.children())
      for (const Node& c : *kids)
        if (subtree_contains(c, id)) {
          inside = true;
          break;
        }
    if (inside) {
      ctx.component_root = root.id;
      break;
    }
  }
  const Node* node = find(doc, id);
  if (const auto* inst = node ? node->as<NodeKind::Instance>() : nullptr) {
    InstanceSummary s;
    s.component = inst->component;
    // Keeps "Missing" when no definition has the instance's component id.
    s.name = "Missing";
    for (const Node& root : doc.components)
      if (root.id == inst->component) {
        s.name = root.name;
        break;
      }
    std::vector<NodeId> ids;
    // Only doc.nodes is searched, so instances nested inside definitions are not counted.
    for (const Node& top : doc.nodes) collect_instances_of(top, inst->component, ids);
    s.count = ids.size();
    ctx.instance = std::move(s);
  }
  return ctx;
}

void right_panel_ui(App& app, ui::PanelMemory* memory) {
  ui::add_space(4);
  ui::strong_text("Properties");
  ImGui::Separator();
  if (!app.selection) {
    ui::add_space(8);
    // With no selection the panel shows only the hint and the quick start, and it returns before
    // any child region opens.
    ui::weak_text(NO_SELECTION_HINT, true);
    ui::add_space(16);
    ImGui::TextUnformatted("Quick start");
    ui::weak_text(QUICK_START, true);
    return;
  }
  const NodeId id = *app.selection;
  const SelectionContext ctx = selection_context(app.document, id);
  Node* node = find_mut(app.document, id);
  // The heading has already been drawn, so an unknown id leaves the panel empty under it for this
  // frame.
  if (!node) return;  // a selection the applier clears at the end of the frame
  if (ImGui::BeginChild("##props_scroll", ImVec2(0, 0), false)) {
    MaterialTools tools{app.placing, app.copied_material, app.eyedropper, app.eyedropper_apply};
    PanelServices services;
    // The callback holds a reference to app; it is used during this frame's layout.
    services.ask_open = [&app](const OpenDialog& d) { return app.ask_open_file(d); };
    services.memory = memory;
    properties_panel_ui(ctx, *node, id, app.actions, tools, services);
  }
  // EndChild is called whatever BeginChild returned, which Dear ImGui requires.
  ImGui::EndChild();
}

void properties_panel_ui(const SelectionContext& ctx, Node& node, NodeId id, std::vector<Action>& actions,
                         MaterialTools tools, const PanelServices& services) {
  // Every widget below is keyed by the node: an edit in progress belongs to
  // this node alone and ends when another node is shown.
  ImGui::PushID(node_id_key(id));
  // The banner appears for definition roots and for nodes inside a definition, never for plain
  // scene nodes.
  if (ctx.component_root) {
    framed_box(BANNER_FILL, [&] { component_header_ui(ctx.is_definition_root, ctx.component_root, actions); });
    ui::add_space(4);
  }
  // The name field is disabled on its own while locked, outside the sections' disabled block.
  node_name_field(ctx.locked, node.name);
  // Definition roots get neither the flags row nor the action buttons.
  if (!ctx.is_definition_root) node_flags_row(node.visible, node.locked);
  ui::add_space(4);
  // Sections are enabled only when neither the node nor any ancestor is locked.
  properties_sections_ui(!ctx.locked, ctx.is_definition_root, node, ctx.instance, actions, id, tools, services);
  ui::add_space(8);
  if (!ctx.is_definition_root) node_actions_row(actions, id, node, ctx.component_root, ctx.locked);
  ImGui::PopID();
}

const char* component_banner_text(bool is_definition_root) {
  return is_definition_root ? "\u25c6 Component definition (all instances share this)"
                            : "\u25c6 Inside component (edits update all instances)";
}

void component_header_ui(bool is_definition_root, std::optional<NodeId> component_root,
                         std::vector<Action>& actions) {
  ImGui::TextUnformatted(component_banner_text(is_definition_root));  // wraps inside the box
  // The button appears only for nodes inside a definition; on the root itself it would select the
  // node already selected.
  if (!is_definition_root && ImGui::SmallButton("Select Component Root"))
    actions.push_back(Action{Action::Select{component_root}});
}

void node_name_field(bool locked, std::string& name) {
  ImGui::BeginDisabled(locked);
  // A width of -FLT_MIN stretches the field to the right edge of the area.
  ImGui::SetNextItemWidth(-FLT_MIN);
  // Edits write straight into the node's name through the std::string overload.
  ImGui::InputText("##node_name", &name);
  ImGui::EndDisabled();
}

// Not disabled while locked, so the Locked box stays clickable and the node can be unlocked.
void node_flags_row(bool& visible, bool& locked) {
  ImGui::Checkbox("Visible", &visible);
  ImGui::SameLine();
  ImGui::Checkbox("Locked", &locked);
}

void properties_sections_ui(bool enabled, bool is_definition_root, Node& node,
                            const std::optional<InstanceSummary>& instance, std::vector<Action>& actions,
                            NodeId id, MaterialTools tools, const PanelServices& services) {
  // Everything in the sections, their headers included, is inert while locked.
  ImGui::BeginDisabled(!enabled);
  for (Section s : sections_for(node, is_definition_root)) {
    const char* title = section_title(s);
    // The open state belongs to the title and is remembered from its first
    // showing on, so a section does not fold away when the value that chose
    // its default changes (choosing "None" in Array / Repeat).
    // Quiet headers: the selection colour stays for what is chosen inside.
    ImGui::PushStyleColor(ImGuiCol_Header, ui::theme().faint_bg);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ui::theme().hovered_button);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ui::theme().hovered_button);
    // Memory may be null; section_open_by_default supplies the starting state from the section and
    // the node.
    const bool open = ui::collapsing_section(services.memory, title, section_open_by_default(s, node));
    // The pop count has to match the three colours pushed just above.
    ImGui::PopStyleColor(3);
    if (!open) continue;
    // The title scopes each section's widget ids. Relief and decal both place a drag named
    // "depth", and they stay distinct this way.
    ImGui::PushID(title);
    switch (s) {
      case Section::Combine:
        combine_section(node.op, node.blend, node.blend_mode, node.color_bleed, node.keep_host_color);
        break;
      case Section::LinkedComponent:
        // Without an instance summary the section's header shows but its body stays empty.
        if (instance) linked_component_section(*instance, actions, id);
        break;
      case Section::Shape:
        // A section whose node is not of the matching kind draws nothing inside its open header.
        if (auto* p = node.as<NodeKind::Primitive>()) shape_section(p->shape);
        break;
      case Section::Text:
        if (auto* t = node.as<NodeKind::Text>()) text_section(*t);
        break;
      case Section::Relief:
        if (auto* r = node.as<NodeKind::Relief>()) relief_section(*r, services.ask_open);
        break;
      case Section::Decal:
        if (auto* d = node.as<NodeKind::Decal>()) decal_section(*d, services.ask_open);
        break;
      case Section::Transform:
        transform_section(node.transform);
        break;
      case Section::Array:
        array_section(node.array);
        break;
      case Section::SurfaceGrid:
        if (auto* p = node.as<NodeKind::Primitive>()) surface_grid_section(node.surface_grid, p->shape);
        break;
      case Section::Modifiers:
        modifiers_section(node.modifiers);
        break;
      case Section::Material:
        material_section(tools, node.name, node.color, node.material);
        break;
    }
    ImGui::PopID();
  }
  ImGui::EndDisabled();
}

void node_actions_row(std::vector<Action>& actions, NodeId id, const Node& node,
                      std::optional<NodeId> component_root, bool locked) {
  ui::WrapRow row;
  if (row_button(row, "Duplicate")) actions.push_back(Action{Action::Duplicate{id}});
  // Make Component is offered only for nodes that are not instances and do not sit inside a
  // definition.
  if (!node.as<NodeKind::Instance>() && !component_root) {
    if (row_button(row, "Make Component")) actions.push_back(Action{Action::MakeComponent{id}});
    ui::item_tooltip("Turn into a linked component so copies stay in sync");
  }
  // Only Delete is disabled by a lock; Duplicate and Frame still queue their actions.
  ImGui::BeginDisabled(locked);
  if (row_button(row, "Delete")) actions.push_back(Action{Action::Delete{id}});
  ImGui::EndDisabled();
  // Every button here only pushes an Action; nothing changes the document during layout.
  if (row_button(row, "Frame")) actions.push_back(Action{Action::Frame{id}});
}

void linked_component_section(const InstanceSummary& instance, std::vector<Action>& actions, NodeId id) {
  // For example, a definition named Gear with 3 instances reads "◆ Gear (3 instances in scene)".
  ui::wrapped_text(fmt::format("\u25c6 {} ({} instances in scene)", instance.name, instance.count));
  ui::WrapRow row;
  // Edit Component and Place Another act on the component id; Make Unique acts on the selected
  // instance.
  if (row_button(row, "Edit Component")) actions.push_back(Action{Action::EditComponent{instance.component}});
  if (row_button(row, "Place Another"))
    actions.push_back(Action{Action::StartPlacing{PlaceTarget{PlaceTarget::Component{instance.component}}}});
  if (row_button(row, "Make Unique")) actions.push_back(Action{Action::MakeUnique{id}});
}

}  // namespace kvx
