#pragma once
// The "Scene" tab: the tree of the document's nodes (one 22-point row per node,
// folded groups hiding their subtrees), an empty strip below the rows, and the
// list of component definitions with their instance counts. Rows are dragged
// onto other rows to move nodes; a right click opens a menu; three icon
// buttons in the tab row act on the selection.
//
// The tree changes nothing itself: every gesture becomes an Action in the
// OutlinerState, which the left panel appends to the App's queue after the tab
// is drawn (the icon buttons push onto the App's queue directly).
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "scene/types.h"
#include "shell/app.h"

namespace kvx {

// What the tree is given for one frame.
struct OutlinerState {
  std::optional<NodeId> selection;  // the App's, copied before the tree is drawn
  std::vector<Action> actions;      // the tree's requests, in order
};

// ---- Look -------------------------------------------------------------------------

constexpr ImU32 ACCENT_ORANGE = IM_COL32(255, 160, 40, 255);
constexpr ImU32 COMPONENT_BLUE = IM_COL32(130, 195, 255, 255);
constexpr ImU32 SELECTION_FILL = IM_COL32(255, 160, 40, 71);

// The hover text of a row by its combine operation, by CsgOp value (the
// symbols and their colours are OP_SYMBOLS, properties.h).
extern const std::array<const char*, 4> OP_TOOLTIPS;

// A colour faded by a factor (hidden nodes 0.4): its alpha is scaled, rounded.
ImU32 dimmed(ImU32 col, float factor);

// The row text: the name, " ~" when the node blends, " ×n" with its array's
// copy count (at most 512) when it repeats.
std::string row_label(const Node& node);

// ---- Geometry (points, y downward) -------------------------------------------------

constexpr float TREE_ROW_HEIGHT = 22.0f;
constexpr float TREE_INDENT = 14.0f;
constexpr float TREE_STRIP_HEIGHT = 36.0f;

// Left edge of a node row's contents at a nesting depth (scene roots 0).
float row_indent_origin(float left, std::size_t depth);

// Which part of a node row a click at p falls on; the eye box wins over the
// lock box, the lock over the fold arrow (groups only), the arrow over the
// operation symbol; anywhere else is the rest of the row.
enum class RowPart : uint8_t { Eye, Lock, Arrow, Op, Rest };
RowPart node_row_part(const ImRect& row, std::size_t depth, bool is_group, ImVec2 p);

// The same for a component row: its "+" first, then its fold arrow.
enum class ComponentRowPart : uint8_t { Place, Arrow, Rest };
ComponentRowPart component_row_part(const ImRect& row, ImVec2 p);

// Instances of each definition in the scene trees (definitions themselves are
// not searched), in the order of doc.components; one walk over the scene.
std::vector<std::size_t> component_instance_counts(const Document& doc);

// ---- The tab's contents ---------------------------------------------------------------

// The rows, the empty strip, then the components list (when there are any).
void scene_outliner_ui(const Document& doc, OutlinerState& state);
// A sibling list and the subtrees of its expanded groups, in pre-order. `parent`
// is the group whose children the list is (none for the scene roots).
void outliner_rows_ui(const std::vector<Node>& nodes, std::optional<NodeId> parent, std::size_t depth,
                      OutlinerState& state);
// One node row with its clicks, hover text, menu and drag and drop.
void outliner_row_ui(const Node& node, std::optional<NodeId> parent, std::size_t index, std::size_t depth,
                     OutlinerState& state);
// "Components (edit once → updates all)".
void components_heading_ui();

// ---- Drag and drop ----------------------------------------------------------------------

// Payload type of a dragged row: its NodeId.
inline constexpr char NODE_PAYLOAD[] = "kvx.node";

// A node row's place, as a drop target.
struct RowPlace {
  std::optional<NodeId> parent;  // the list holding the row (none: the scene roots)
  std::size_t index = 0;         // the row's position in it
  NodeId node = 0;
  bool is_group = false;
  bool expanded = false;
  std::size_t child_count = 0;
};

// Where the pointer lies on a row: 0 at its top edge, 1 at its bottom edge.
float drop_fraction(const ImRect& row, float pointer_y);

// What a drop at fraction t shows: a line along the top or bottom edge, or an
// outline of a group row (its middle half).
enum class DropMark : uint8_t { Above, Below, Into };
DropMark drop_mark(bool is_group, float t);

// The move a drop of `dragged` at fraction t of the row asks for. Below an
// expanded group with children the node becomes its first child.
Action::MoveNode drop_move(const RowPlace& row, NodeId dragged, float t);

// A node row as drag source and drop target; runs after the row's other
// handling, with the row's item the last one submitted.
void row_drag_and_drop(const Node& node, const RowPlace& place, const ImRect& rect, OutlinerState& state);
// The empty strip as drop target: the end of the top level.
void strip_drop(const ImRect& strip, std::size_t root_count, OutlinerState& state);

// ---- Buttons and menus -------------------------------------------------------------------

// Delete, Duplicate and Group of the selection, laid out leftwards from the
// right edge of the tab row; disabled without a selection or on a definition
// root. Pushes straight onto the App's queue.
void outliner_buttons_ui(const Document& doc, std::optional<NodeId> selection, std::vector<Action>& actions);
// The right-click menu of a node row and of a component row.
void node_context_menu(std::vector<Action>& actions, const Node& node);
void component_context_menu(std::vector<Action>& actions, const Node& root, std::size_t instance_count);

}  // namespace kvx
