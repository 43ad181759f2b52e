// Catalogue parts dropped the way the viewport drops them on hosts that are
// not flat under them: the valley between two blended balls, a box's edge
// rounded at 6 mm, a cylinder of radius 10, a cone's side and a ball smaller
// than most parts. How high a part stands and how deep it cuts is measured
// along the host's normal from the host's surface under each point of its
// footprint: there it has the heights it has on a flat plate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "eval/eval.h"
#include "ir/bounds.h"
#include "ir/compile.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "support/boxed_export.h"
#include "support/drop_part.h"

namespace kvx {
namespace uneven_hosts {
namespace {

struct Host {
  const char* name;
  Document (*build)();
  glm::vec2 drop;  // where the part is dropped, straight down
};

Document valley() {
  Document doc;
  Node a = new_primitive_node(doc, Shape{Shape::Sphere{15}});
  a.transform.translation = {-11, 0, -15};
  Node b = new_primitive_node(doc, Shape{Shape::Sphere{15}});
  b.transform.translation = {11, 0, -15};
  b.blend = 6;
  doc.nodes.push_back(std::move(a));
  doc.nodes.push_back(std::move(b));
  return doc;
}

Document rounded_edge() {
  Document doc;
  Node n = new_primitive_node(doc, Shape{Shape::RoundBox{{60, 60, 30}, 6}});
  n.transform.translation = {0, 0, -15};
  doc.nodes.push_back(std::move(n));
  return doc;
}

Document cylinder() {
  Document doc;
  Node n = new_primitive_node(doc, Shape{Shape::Cylinder{10, 60}});
  n.transform.translation = {0, 0, -10};
  n.transform.rotation_deg = {90, 0, 0};
  doc.nodes.push_back(std::move(n));
  return doc;
}

Document cone() {
  Document doc;
  Node n = new_primitive_node(doc, Shape{Shape::Cone{20, 30}});
  n.transform.translation = {0, 0, -15};
  doc.nodes.push_back(std::move(n));
  return doc;
}

Document small_ball() {
  Document doc;
  Node n = new_primitive_node(doc, Shape{Shape::Sphere{8}});
  n.transform.translation = {0, 0, -8};
  doc.nodes.push_back(std::move(n));
  return doc;
}

Document flat_plate() {
  Document doc;
  Node n = new_primitive_node(doc, Shape{Shape::RoundBox{{80, 80, 20}, 1}});
  n.transform.translation = {0, 0, -10};
  doc.nodes.push_back(std::move(n));
  return doc;
}

const Host kHosts[] = {{"valley", valley, {0.0f, 0.0f}},
                       {"rounded edge", rounded_edge, {30.0f - 6.0f + 6.0f * 0.70710678f, 0.0f}},
                       {"cylinder", cylinder, {0.0f, 0.0f}},
                       {"cone", cone, {10.0f, 0.0f}},
                       {"small ball", small_ball, {0.0f, 0.0f}}};

glm::vec3 gradient(const Program& p, const glm::vec3& x) {
  constexpr float h = 1e-3f;
  return glm::vec3(eval_distance(p, x + glm::vec3(h, 0, 0), BIG) - eval_distance(p, x - glm::vec3(h, 0, 0), BIG),
                   eval_distance(p, x + glm::vec3(0, h, 0), BIG) - eval_distance(p, x - glm::vec3(0, h, 0), BIG),
                   eval_distance(p, x + glm::vec3(0, 0, h), BIG) - eval_distance(p, x - glm::vec3(0, 0, h), BIG)) /
         (2.0f * h);
}

// The point where the surface of `host` is met from x down its field's slope.
glm::vec3 onto_surface(const Program& host, glm::vec3 x) {
  for (int k = 0; k < 40; ++k) {
    const float f = eval_distance(host, x, BIG);
    if (std::fabs(f) < 1e-5f) break;
    const glm::vec3 g = gradient(host, x);
    const float g2 = glm::dot(g, g);
    if (!(g2 > 1e-8f)) break;
    x -= f * g / g2;
  }
  return x;
}

// The signed distance from x to the surface of `host` along the normal of
// the point nearest to it, whatever the host's field measures.
float normal_height(const Program& host, const glm::vec3& x) {
  glm::vec3 s = onto_surface(host, x);
  for (int k = 0; k < 12; ++k) {
    const glm::vec3 n = glm::normalize(gradient(host, s));
    const glm::vec3 next = onto_surface(host, x - glm::dot(x - s, n) * n);
    const bool done = glm::length(next - s) < 1e-5f;
    s = next;
    if (done) break;
  }
  const float d = glm::length(x - s);
  return eval_distance(host, x, BIG) < 0.0f ? -d : d;
}

// The first solid down the column through (x, y) of `frame` from height
// `from` to `to` (in the frame), to a hundredth of a millimetre; none where
// there is none.
std::optional<glm::vec3> first_solid(const Program& p, const Affine& frame, float x, float y, float from, float to) {
  float z = from;
  while (z > to) {
    const glm::vec3 w = frame.apply({x, y, z});
    const float d = eval_distance(p, w, 0.05f);
    if (d < 0.005f) return w;
    z -= std::fmax(d, 0.005f);
  }
  return std::nullopt;
}

class DroppedOnUnevenHost : public testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, DroppedOnUnevenHost, testing::ValuesIn(test::part_ids()),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(DroppedOnUnevenHost, KeepsItsHeightsAlongTheNormal) {
  constexpr float kStep = 0.25f;
  if (find_part(GetParam())->op != CsgOp::Inset) GTEST_SKIP();
  Document flat = flat_plate();
  const NodeId flat_id = test::drop_part(flat, GetParam(), 0.0f, 0.0f);
  ASSERT_NE(flat_id, 0u);
  const std::vector<Bounds> own = test::own_boxes(flat, flat_id);
  ASSERT_EQ(own.size(), 1u);
  const Bounds box = own[0];
  auto flat_program = compile_document(flat);
  ASSERT_TRUE(flat_program.ok());
  const int nx = static_cast<int>(std::floor((box.max.x - box.min.x) / kStep)) + 1;
  const int ny = static_cast<int>(std::floor((box.max.y - box.min.y) / kStep)) + 1;
  std::vector<float> flat_top(static_cast<size_t>(nx) * ny);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const float x = box.min.x + kStep * i, y = box.min.y + kStep * j;
      const auto s = first_solid(*flat_program, Affine::identity(), x, y, box.max.z + 1.0f, box.min.z - 1.0f);
      flat_top[static_cast<size_t>(j) * nx + i] = s ? s->z : box.min.z - 1.0f;
    }
  for (const Host& host : kHosts) {
    SCOPED_TRACE(host.name);
    const Document before = host.build();
    Document after = before;
    const NodeId id = test::drop_part(after, GetParam(), host.drop.x, host.drop.y);
    ASSERT_NE(id, 0u);
    const Affine frame = world_matrix(after, id);
    auto with = compile_document(after);
    auto without = compile_document(before);
    ASSERT_TRUE(with.ok() && without.ok());
    float worst = 0.0f;
    glm::vec2 worst_at{0};
    float worst_h = 0, worst_f = 0;
    int bad = 0;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const float x = box.min.x + kStep * i, y = box.min.y + kStep * j;
        // The host's surface under the column, and how deep the host
        // reaches below it along the column.
        const auto ground = first_solid(*without, frame, x, y, box.max.z + 6.0f, box.min.z - 12.0f);
        if (!ground) continue;
        const glm::vec3 n = glm::normalize(gradient(*without, *ground));
        const glm::vec3 up = glm::normalize(frame.apply_dir({0, 0, 1}));
        if (glm::dot(n, up) < 0.5f) continue;
        float deepest = 0.0f;
        for (float t = 0.0f; t < 12.0f; t += 0.1f)
          deepest = std::fmin(deepest, eval_distance(*without, *ground - t * up, BIG));
        const float own = flat_top[static_cast<size_t>(j) * nx + i];
        if (own < 0.0f && -deepest < -own + 0.3f) continue;
        const auto s = first_solid(*with, frame, x, y, box.max.z + 6.0f, box.min.z - 6.0f);
        if (!s) continue;
        const float h = normal_height(*without, *s);
        float lo = BIG, hi = -BIG;
        for (int b = std::max(j - 1, 0); b <= std::min(j + 1, ny - 1); ++b)
          for (int a = std::max(i - 1, 0); a <= std::min(i + 1, nx - 1); ++a) {
            lo = std::fmin(lo, flat_top[static_cast<size_t>(b) * nx + a]);
            hi = std::fmax(hi, flat_top[static_cast<size_t>(b) * nx + a]);
          }
        const float off = h < lo ? lo - h : (h > hi ? h - hi : 0.0f);
        if (off > 0.3f) ++bad;
        if (off > worst) {
          worst = off;
          worst_at = {x, y};
          worst_h = h;
          worst_f = flat_top[static_cast<size_t>(j) * nx + i];
        }
      }
    EXPECT_LE(worst, 0.3f) << bad << " columns off; worst at (" << worst_at.x << ", " << worst_at.y
                           << "): " << worst_h << " along the normal, " << worst_f << " on a flat plate";
  }
}

}  // namespace
}  // namespace uneven_hosts
}  // namespace kvx
