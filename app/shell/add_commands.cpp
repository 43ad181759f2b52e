// Commands that bring new nodes into the document.
#include <cmath>

#include <fmt/format.h>

#include "scene/edits.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "shell/app.h"
#include "shell/commands.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// The chosen picture as text; a cancelled dialog gives "".
std::string ask_picture(App& app, const char* filter_name) {
  auto chosen = app.ask_open_file({{filter_name, PICTURE_EXTENSIONS}, std::nullopt});
  return chosen ? path_text(*chosen) : std::string();
}

std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

}  // namespace

const std::vector<std::string> PICTURE_EXTENSIONS{"png", "jpg", "jpeg", "webp", "bmp"};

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

void App::insert_new_node(Node node) {
  NodeLocation at{std::nullopt, document.nodes.size()};
  Affine frame = Affine::identity();
  const Node* sel = selection ? find(document, *selection) : nullptr;
  if (sel && sel->is_group()) {
    at = NodeLocation{sel->id, sel->children()->size()};
    frame = world_matrix(document, sel->id);
  } else if (sel) {
    if (auto loc = locate(document, sel->id)) {
      at = NodeLocation{loc->parent, loc->index + 1};
      if (loc->parent) frame = world_matrix(document, *loc->parent);
    }
  }
  glm::vec3 local = inverse(frame).apply(settings.camera.target);
  node.transform.translation = {std::round(local.x), std::round(local.y), std::round(local.z)};
  NodeId id = node.id;
  // A refused insertion leaves a selection that the applier clears at the end.
  insert_node(document, std::move(node), at);
  selection = id;
}

Node new_relief_node(Document& doc, const std::string& image_path) {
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

void add_relief(App& app) {
  app.insert_new_node(new_relief_node(app.document, ask_picture(app, "Images (PNG, JPG, WebP, BMP)")));
}

void add_decal(App& app) {
  app.insert_new_node(new_decal_node(app.document, ask_picture(app, "Decal Images (PNG, JPG, WebP, BMP)")));
}

}  // namespace kvx
