#include <cmath>
#include <string>

#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/transform.h"

namespace kvx {

InsertedPart insert_part(Document& doc, std::string_view id) {
  // The source, not the name, marks a part's definition: renaming or editing it
  // keeps it the one every later drop of the part reuses.
  for (const Node& root : doc.components)
    if (root.source && *root.source == id) return {true, root.id};
  const Part* part = find_part(id);
  if (!part) return {};
  Node group = new_group_node(doc);
  group.name = std::string(part->name);
  group.source = std::string(id);
  *group.children() = build_part(doc, id);
  const NodeId root = group.id;
  doc.components.push_back(std::move(group));
  return {true, root};
}

Transform surface_frame(const glm::vec3& hit, const glm::vec3& normal) {
  glm::vec3 n(0, 0, 1);
  const float inv = 1.0f / std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  if (std::isfinite(inv) && inv > 0.0f) n = normal * inv;
  const float c = n.z;
  constexpr float kAligned = 0.99999976f;  // 1 - 2^-22
  Quat q;
  if (c > kAligned) {
    q = Quat{};
  } else if (c < -kAligned) {
    q = Quat{0, 1, 0, std::cos(90.0f * kDegToRad)};  // a half turn about +Y
  } else {
    q = Quat{-n.y, n.x, 0, 1 + c};  // shortest arc: the vector part is +Z × n
  }
  q = quat_normalize(q);
  Transform t;
  t.translation = hit;
  t.rotation_deg = euler_deg_from_quat(q);
  return t;
}

}  // namespace kvx
