#pragma once
// The right "Properties" panel: what the selection is, which sections it gets,
// and the section bodies that edit the selected node in place during layout.
// Structural commands are only pushed as Actions.
//   properties_panel.cpp      the panel, the selection context, the header, name,
//                             flags and action rows, the Linked Component section
//   property_sections.cpp     which sections a node gets, in which order
//   combine_section.cpp       CSG operation, blend, edge, bleed, cut colour
//   shape_section.cpp         shape kind and dimensions
//   text_section.cpp          3D text
//   picture_sections.cpp      photo relief and surface decal
//   transform_section.cpp     placement and the orientation buttons
//   array_section.cpp         linear, grid and radial repetition
//   surface_grid_section.cpp  the projected guide grid
//   modifiers_section.cpp     round and shell
//   material_section.cpp      clipboard row, presets, colour, texture, PBR sliders
//   material_presets.cpp      the preset table and the texture names
// The number editors they share are in property_widgets.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "platform/platform.h"
#include "scene/types.h"
#include "shell/app.h"
#include "ui/frame.h"

namespace kvx {

// The toolkit id key of a node's widgets: the number itself, never its name.
static_assert(sizeof(uintptr_t) >= sizeof(NodeId));
inline const void* node_id_key(NodeId id) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(id)); }

// ---- The selection ------------------------------------------------------------------

struct InstanceSummary {
  NodeId component = 0;
  std::string name;   // the definition root's name, "Missing" without one
  size_t count = 0;   // instances of the component in the scene trees
};

// Worked out from the document every frame, never stored.
struct SelectionContext {
  bool locked = false;              // the node or an ancestor is locked
  bool is_definition_root = false;
  std::optional<NodeId> component_root;  // the definition whose tree holds the node
  std::optional<InstanceSummary> instance;  // present for an Instance node
};

SelectionContext selection_context(const Document& doc, NodeId id);

// The sections of the panel, in display order.
enum class Section : uint8_t {
  Combine, LinkedComponent, Shape, Text, Relief, Decal, Transform, Array, SurfaceGrid, Modifiers, Material
};
const char* section_title(Section s);
// The sections a node gets, in display order.
std::vector<Section> sections_for(const Node& node, bool is_definition_root);
// Whether the section starts open while nothing is remembered for its title.
bool section_open_by_default(Section s, const Node& node);

// The open dialog as the picture buttons use it: none when cancelled (or when
// no dialog can be shown, which the App reports on the status line).
using AskOpenFile = std::function<std::optional<std::filesystem::path>(const OpenDialog&)>;

// What the panel uses beyond the node and the App's fields: the open dialog
// and the panel memory that keeps the sections' open states (may be null).
struct PanelServices {
  AskOpenFile ask_open;
  ui::PanelMemory* memory = nullptr;
};

// What the Material section edits of the App beside the node.
struct MaterialTools {
  std::optional<PlaceTarget>& placing;
  std::optional<CopiedMaterial>& copied_material;
  bool& eyedropper;
  bool& eyedropper_apply;
};

// ---- The panel ---------------------------------------------------------------------

// The body for one node: banner, name, flags, the sections (disabled while
// locked) and the action buttons.
void properties_panel_ui(const SelectionContext& ctx, Node& node, NodeId id, std::vector<Action>& actions,
                         MaterialTools tools, const PanelServices& services);
void component_header_ui(bool is_definition_root, std::optional<NodeId> component_root,
                         std::vector<Action>& actions);
const char* component_banner_text(bool is_definition_root);
void node_name_field(bool locked, std::string& name);
void node_flags_row(bool& visible, bool& locked);
void properties_sections_ui(bool enabled, bool is_definition_root, Node& node,
                            const std::optional<InstanceSummary>& instance, std::vector<Action>& actions,
                            NodeId id, MaterialTools tools, const PanelServices& services);
void node_actions_row(std::vector<Action>& actions, NodeId id, const Node& node,
                      std::optional<NodeId> component_root, bool locked);
void linked_component_section(const InstanceSummary& instance, std::vector<Action>& actions, NodeId id);

// ---- Combine and Shape -----------------------------------------------------------------

struct OpSymbol {
  CsgOp op;
  const char* symbol;
  const char* name;
  std::array<uint8_t, 3> rgb;  // caption colour
};
extern const std::array<OpSymbol, 4> OP_SYMBOLS;

void combine_section(CsgOp& op, float& blend, BlendMode& blend_mode, float& color_bleed, bool& keep_host_color);
void csg_op_selector(CsgOp& op);
void combine_blend_ui(CsgOp& op, float& blend, BlendMode& blend_mode, float& color_bleed, bool& keep_host_color);
void blend_mode_radio(BlendMode& blend_mode);

// The kind combo shows SHAPE_LABELS (scene/factories.h), Prism before Plane.
extern const std::array<uint32_t, kShapeKindCount> SHAPE_KIND_ORDER;
void shape_section(Shape& shape);
void shape_params_ui(Shape& shape);
void shape_kind_items(uint32_t& chosen);

// ---- 3D text, relief and decal --------------------------------------------------------------

// The font combo offers the display names of FONT_FILES (media/media.h).
void text_section(NodeKind::Text& text);
void text_params_ui(NodeKind::Text& text);
void text_font_items(std::string& font);

// The filter of the picture dialogs, the same for reliefs and decals.
FileFilter picture_filter();
// The last component of a picture path, or `builtin` when it has none.
std::string picture_caption(std::string_view path, std::string_view builtin);

void relief_section(NodeKind::Relief& relief, const AskOpenFile& ask_open);
void relief_image_button(std::string& image_path, const AskOpenFile& ask_open);
void relief_params_ui(NodeKind::Relief& relief);
void decal_section(NodeKind::Decal& decal, const AskOpenFile& ask_open);
void decal_image_button(std::string& image_path, const AskOpenFile& ask_open);
void decal_params_ui(NodeKind::Decal& decal);

// ---- Transform and array ---------------------------------------------------------------------

void transform_section(Transform& t);
void transform_fields_ui(Transform& t);
void orientation_buttons_ui(Transform& t);
// "Reset rotation" and "Reset all".
void reset_rotation(Transform& t);
void reset_placement(Transform& t);

// The variant a mode switch writes: None, Linear, Grid or Radial with their
// defaults (mode 0 to 3).
ArrayMode array_mode_default(uint32_t mode);
void array_section(ArrayMode& array);
void array_mode_radio(int& mode);
void array_params_ui(ArrayMode& array);

// ---- Surface grid and modifiers ----------------------------------------------------------------

// Triangles of an icosphere grid: 20 × 4^(level − 1), the level taken as at
// most 5; 20 for level 0.
uint32_t ico_triangle_count(uint32_t level);
void surface_grid_section(SurfaceGrid& grid, const Shape& shape);
void modifiers_section(Modifiers& modifiers);

// ---- Material --------------------------------------------------------------------------------

extern const std::array<std::string_view, 8> TEXTURE_NAMES;

struct MaterialPreset {
  std::string_view name;
  std::optional<glm::vec3> color;  // none: the node keeps its colour
  Material material;
};
extern const std::array<MaterialPreset, 18> MATERIAL_PRESETS;
void apply_material_preset(const MaterialPreset& preset, glm::vec3& color, Material& material);

void material_section(MaterialTools tools, const std::string& name, glm::vec3& color, Material& material);
void material_clipboard_row(MaterialTools tools, const std::string& name, glm::vec3& color, Material& material);
void material_params_ui(glm::vec3& color, Material& material);
void material_preset_items(glm::vec3& color, Material& material);
void texture_kind_items(TextureKind& texture);

}  // namespace kvx
