/*
 * Builds new nodes with their default names, colours and kind data, and the document shown at
 * start-up. Every factory gets its id from take_id, which reads and advances the document's
 * next_id counter. When the counter points at a used id, take_id falls back to a sorted search
 * over every id in the scene and the definitions. The factories return nodes without inserting
 * them, so the caller adds each one, and ids stay distinct only because the counter moves past
 * each id it hands out.
 */
#include "scene/factories.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <limits>

#include "scene/tree.h"

namespace kvx {

// Indexed by Shape::kind(). new_primitive_node keeps only the text before the first space, so
// "Rounded Box" names a node "Rounded 7" and "Prism (n-gon)" gives "Prism".
const std::array<std::string_view, kShapeKindCount> SHAPE_LABELS = {
    "Sphere", "Box", "Rounded Box", "Cylinder", "Capsule", "Torus", "Cone", "Ellipsoid", "Plane (half-space)",
    "Prism (n-gon)"};

// Picked by id % 8, so ids 3 and 11 get the same colour.
const std::array<glm::vec3, 8> NODE_PALETTE = {
    glm::vec3{0.8f, 0.42f, 0.22f}, glm::vec3{0.25f, 0.52f, 0.8f}, glm::vec3{0.36f, 0.7f, 0.36f},
    glm::vec3{0.82f, 0.7f, 0.25f}, glm::vec3{0.62f, 0.36f, 0.75f}, glm::vec3{0.78f, 0.3f, 0.4f},
    glm::vec3{0.3f, 0.68f, 0.68f}, glm::vec3{0.7f, 0.7f, 0.72f}};

namespace {

constexpr NodeId kMaxId = std::numeric_limits<NodeId>::max();

// Successor used for the counter; the largest id wraps to 1, so 0 is never produced.
NodeId after(NodeId id) { return id == kMaxId ? 1 : id + 1; }

// Lowest id at or after `from` (wrapping, skipping 0) that no node uses.
NodeId first_free(const Document& doc, NodeId from) {
  // Ids come from both the scene and the definitions and are sorted and deduplicated, so the walk
  // below can advance the candidate and the iterator together.
  std::vector<NodeId> used;
  auto collect = [&](const std::vector<Node>& list) {
    for (const Node& n : list) visit_preorder(n, [&](const Node& x) { used.push_back(x.id); });
  };
  collect(doc.nodes);
  collect(doc.components);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  NodeId id = from;
  // The iterator points at the first used id not below the candidate. Because the list is unique,
  // after a match the next element is the only one that can equal the next candidate. Example:
  // used {3, 4, 6} from 3 matches 3 and 4, then returns 5.
  auto it = std::lower_bound(used.begin(), used.end(), id);
  for (;;) {
    if (it == used.end() || *it != id) return id;
    if (id == kMaxId) {  // every id from `from` to the top is taken: wrap
      id = 1;
      // After wrapping, the iterator is searched again, because 1 lies before its old position.
      it = std::lower_bound(used.begin(), used.end(), id);
    } else {
      ++id;
      ++it;
    }
  }
}

Node new_node_defaults(NodeId id) {
  Node n;
  n.id = id;
  return n;
}

}  // namespace

NodeId take_id(Document& doc) {
  // A counter of 0 is read as 1, so the first id handed out from such a document is 1.
  NodeId id = doc.next_id == 0 ? 1 : doc.next_id;
  // Only a used id costs the full search. Example: next_id 5, with 5 taken and 6 free, returns 6
  // and leaves the counter at 7.
  if (id_in_use(doc, id)) id = first_free(doc, id);
  doc.next_id = after(id);
  return id;
}

Node new_primitive_node(Document& doc, Shape shape) {
  Node n = new_node_defaults(take_id(doc));
  // kind() must be a valid index into SHAPE_LABELS. For a label without a space, find gives npos
  // and substr keeps the whole label.
  std::string_view label = SHAPE_LABELS[shape.kind()];
  label = label.substr(0, label.find(' '));
  n.name = fmt::format("{} {}", label, n.id);
  n.color = NODE_PALETTE[n.id % 8];
  n.kind.v = NodeKind::Primitive{std::move(shape)};
  return n;
}

Node new_group_node(Document& doc) {
  Node n = new_node_defaults(take_id(doc));
  n.name = fmt::format("Group {}", n.id);
  n.kind.v = NodeKind::Group{};
  n.color = glm::vec3(0.7f);
  return n;
}

Node new_instance_node(Document& doc, NodeId component) {
  std::string name = "Instance";
  // The name is taken from the first definition root with that id; an id with no definition keeps
  // "Instance".
  for (const Node& root : doc.components) {
    if (root.id == component) {
      name = root.name;
      break;
    }
  }
  Node n = new_node_defaults(take_id(doc));
  n.name = std::move(name);
  n.kind.v = NodeKind::Instance{component};
  n.color = glm::vec3(0.7f);
  return n;
}

// The four nodes are built before any of them is in doc, so id_in_use never sees them. They get
// distinct ids only because the counter advances: body, dome and hole first, then the group. The
// palette colours chosen by the factory are overwritten with fixed ones.
Document default_scene() {
  Document doc;
  Node body = new_primitive_node(doc, Shape{Shape::RoundBox{{40, 40, 24}, 4}});
  body.name = "Body";
  body.transform.translation = {0, 0, 12};
  body.color = {0.8f, 0.42f, 0.22f};

  Node dome = new_primitive_node(doc, Shape{Shape::Sphere{16}});
  dome.name = "Dome";
  dome.transform.translation = {0, 0, 26};
  dome.blend = 6;
  dome.color = {0.82f, 0.7f, 0.25f};

  Node hole = new_primitive_node(doc, Shape{Shape::Cylinder{7, 80}});
  hole.name = "Hole";
  hole.op = CsgOp::Subtract;
  hole.blend = 2;
  hole.transform.translation = {0, 0, 20};
  hole.transform.rotation_deg = {90, 0, 0};
  hole.color = {0.25f, 0.52f, 0.8f};

  Node part = new_group_node(doc);
  part.name = "Part";
  // children() of a group node is non-null; the primitives become its children in this order.
  auto& kids = *part.children();
  kids.push_back(std::move(body));
  kids.push_back(std::move(dome));
  kids.push_back(std::move(hole));
  doc.nodes.push_back(std::move(part));
  return doc;
}

namespace {

std::string stem_of(const std::string& path) { return std::filesystem::path(path).stem().string(); }

}  // namespace

// The order matches SHAPE_LABELS. Index 8, the Plane entry, and any index past 9 fall to the
// default.
Shape add_shape_default(size_t index) {
  switch (index) {
    case 0: return {Shape::Sphere{10}};
    case 1: return {Shape::Box{{20, 20, 20}}};
    case 2: return {Shape::RoundBox{{20, 20, 20}, 2}};
    case 3: return {Shape::Cylinder{10, 20}};
    case 4: return {Shape::Capsule{6, 24}};
    case 5: return {Shape::Torus{10, 3}};
    case 6: return {Shape::Cone{10, 20}};
    case 7: return {Shape::Ellipsoid{{14, 9, 7}}};
    case 9: return {Shape::Prism{6, 17, 10}};
    default: return {Shape::Plane{}};
  }
}

Node new_text_node(Document& doc) {
  Node n;
  n.id = take_id(doc);
  NodeKind::Text text;
  text.text = "KESTROVA";
  text.font = "Segoe UI Bold";
  text.size = 16;
  text.depth = 4;
  text.bevel = 0.4f;
  n.name = fmt::format("Text \"{}\"", text.text);
  n.kind.v = std::move(text);
  n.color = {0.92f, 0.74f, 0.28f};
  n.material.metallic = 0.85f;
  n.material.roughness = 0.22f;
  return n;
}

Node new_relief_node(Document& doc, const std::string& image_path) {
  // Example: "textures/logo.png" gives the stem "logo". An empty path gives an empty stem and the
  // fallback name.
  const std::string stem = stem_of(image_path);
  Node n;
  n.id = take_id(doc);
  n.name = stem.empty() ? "Relief Stamp" : stem;
  NodeKind::Relief r;
  r.image_path = image_path;
  r.size = {24, 24};
  r.depth = 4;
  r.base = 1.5f;
  r.invert = false;
  r.contrast = 1.2f;
  r.smooth = 1;
  r.fade_edges = 0.08f;
  n.kind.v = std::move(r);
  n.color = {0.68f, 0.7f, 0.74f};
  n.material.metallic = 0.75f;
  n.material.roughness = 0.3f;
  return n;
}

Node new_decal_node(Document& doc, const std::string& image_path) {
  const std::string stem = stem_of(image_path);
  Node n;
  n.id = take_id(doc);
  // Example: "Decal: logo", or "Decal: Decal" when the path has no stem.
  n.name = fmt::format("Decal: {}", stem.empty() ? "Decal" : stem);
  NodeKind::Decal d;
  d.image_path = image_path;
  d.size = {16, 16};
  d.depth = 6;
  d.opacity = 1;
  n.kind.v = std::move(d);
  n.color = NODE_PALETTE[n.id % 8];
  return n;
}

}  // namespace kvx
