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

}  // namespace

const std::vector<std::string> PICTURE_EXTENSIONS{"png", "jpg", "jpeg", "webp", "bmp"};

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

void add_relief(App& app) {
  app.insert_new_node(new_relief_node(app.document, ask_picture(app, "Images (PNG, JPG, WebP, BMP)")));
}

void add_decal(App& app) {
  app.insert_new_node(new_decal_node(app.document, ask_picture(app, "Decal Images (PNG, JPG, WebP, BMP)")));
}

}  // namespace kvx
