#include "demo/random_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "parts/parts.h"
#include "scene/factories.h"

namespace kvx {

namespace {

struct Dice {
  uint32_t state;
  // xorshift32 as a fraction 0..1.
  float unit() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(unit() * static_cast<float>(n)) % n; }
};

// Millimetres on a whole number of units, at least one unit.
float snapped(float mm, float unit) { return std::fmax(1.0f, std::round(mm / unit)) * unit; }
// Any position on a whole number of units.
float on_grid(float mm, float unit) { return std::round(mm / unit) * unit; }

Shape random_shape(Dice& dice, float unit, uint32_t kind) {
  auto size = [&](float lo, float hi) { return snapped(lo + (hi - lo) * dice.unit(), unit); };
  switch (kind) {
    case Shape::kSphere: return Shape{Shape::Sphere{size(2, 7)}};
    case Shape::kBox: return Shape{Shape::Box{{size(3, 14), size(3, 14), size(2, 10)}}};
    case Shape::kRoundBox: return Shape{Shape::RoundBox{{size(4, 14), size(4, 14), size(3, 10)}, size(0.5f, 1.5f)}};
    case Shape::kCylinder: return Shape{Shape::Cylinder{size(1.5f, 6), size(3, 12)}};
    case Shape::kCapsule: return Shape{Shape::Capsule{size(1, 4), size(4, 12)}};
    case Shape::kTorus: return Shape{Shape::Torus{size(4, 8), size(1, 2.5f)}};
    case Shape::kCone: return Shape{Shape::Cone{size(2, 6), size(3, 10)}};
    case Shape::kEllipsoid: return Shape{Shape::Ellipsoid{{size(2, 7), size(2, 6), size(1.5f, 5)}}};
    case Shape::kPrism: return Shape{Shape::Prism{3 + dice.below(6), size(3, 10), size(2, 8)}};
    default: return Shape{Shape::Plane{}};
  }
}

// Right angles only, so flat faces stay on grid planes.
glm::vec3 random_turn(Dice& dice) {
  const float q[4] = {0, 90, 180, 270};
  return {q[dice.below(4)], q[dice.below(4)], q[dice.below(4)]};
}

// A catalogue part inserted into doc, as an instance with the part's own
// op and blend.
Node part_instance(Document& doc, const Part& part) {
  const InsertedPart inserted = insert_part(doc, part.id);
  Node inst = new_instance_node(doc, inserted.component);
  inst.op = part.op;
  inst.blend = part.blend;
  inst.blend_mode = part.blend_mode;
  return inst;
}

}  // namespace

Document random_scene(uint32_t seed, float unit) {
  Dice dice{seed * 2654435761u + 0x9e3779b9u};
  for (int i = 0; i < 4; ++i) dice.unit();
  Document doc;
  auto place = [&](float span) {
    return glm::vec3{on_grid(span * (dice.unit() - 0.5f), unit), on_grid(span * (dice.unit() - 0.5f), unit),
                     on_grid(10.0f * dice.unit(), unit)};
  };
  auto blend = [&](Node& n) {
    const uint32_t b = dice.below(3);
    n.blend = b == 0 ? 0.0f : snapped(0.5f + 2.0f * dice.unit(), unit);
    n.blend_mode = dice.below(2) == 0 ? BlendMode::Smooth : BlendMode::Chamfer;
  };

  // A base slab whose faces sit on grid planes: it sets the bottom of the box.
  const float half = snapped(3, unit);
  Node base = new_primitive_node(doc, Shape{Shape::Box{{2 * snapped(20, unit), 2 * snapped(20, unit), 2 * half}}});
  base.transform.translation = {0, 0, -half};
  doc.nodes.push_back(std::move(base));

  const uint32_t count = 6 + dice.below(6);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t kind = i < 9 ? (seed + i) % 9 : dice.below(9);  // every bounded kind in turn
    Node n = new_primitive_node(doc, random_shape(dice, unit, kind == 8 ? Shape::kPrism : kind));
    n.transform.translation = place(34);
    n.transform.rotation_deg = random_turn(dice);
    blend(n);
    const uint32_t op = dice.below(6);
    if (op == 0 || op == 1) n.op = CsgOp::Subtract;
    if (op == 2 && i % 3 == 0) {
      // An array of the shape along a line, a grid or a circle.
      switch (dice.below(3)) {
        case 0: n.array.v = ArrayMode::Linear{2 + dice.below(3), {snapped(5, unit), 0, 0}}; break;
        case 1: n.array.v = ArrayMode::Grid{2, 2, snapped(6, unit), snapped(6, unit)}; break;
        default: n.array.v = ArrayMode::Radial{3 + dice.below(4), snapped(8, unit), 360, dice.below(2) == 0}; break;
      }
    }
    doc.nodes.push_back(std::move(n));
  }

  // A group cut by a plane: a shape intersected with a half-space.
  {
    Node group = new_group_node(doc);
    Node body = new_primitive_node(doc, random_shape(dice, unit, Shape::kRoundBox));
    Node plane = new_primitive_node(doc, Shape{Shape::Plane{}});
    plane.op = CsgOp::Intersect;
    plane.transform.translation = {0, 0, snapped(1, unit)};
    group.children()->push_back(std::move(body));
    group.children()->push_back(std::move(plane));
    group.transform.translation = place(30);
    blend(group);
    doc.nodes.push_back(std::move(group));
  }

  // Catalogue parts dropped on the slab's top face, with their own op and blend.
  const uint32_t parts = 1 + dice.below(2);
  for (uint32_t i = 0; i < parts; ++i) {
    Node inst = part_instance(doc, PARTS[dice.below(static_cast<uint32_t>(PARTS.size()))]);
    inst.transform.translation = {on_grid(24 * dice.unit() - 12, unit), on_grid(24 * dice.unit() - 12, unit), 0};
    doc.nodes.push_back(std::move(inst));
  }
  return doc;
}

Document contact_scene(uint32_t seed) {
  Dice dice{seed * 2246822519u + 0x85ebca6bu};
  for (int i = 0; i < 4; ++i) dice.unit();
  // Positions and sizes on whole millimetres, on half millimetres, or off
  // both by a fraction that no grid of the presets shares.
  const uint32_t snap = dice.below(3);
  const float step = snap == 0 ? 1.0f : 0.5f;
  const float off = snap == 2 ? 0.13f + 0.11f * dice.unit() : 0.0f;
  const auto at = [&](float lo, float hi) { return std::round((lo + (hi - lo) * dice.unit()) / step) * step + off; };
  const auto size = [&](float lo, float hi) {
    return std::fmax(step, std::round((lo + (hi - lo) * dice.unit()) / step) * step);
  };
  Document doc;
  const float w = size(14, 24), d = size(10, 20), t = size(1, 3);
  Node plate = new_primitive_node(doc, Shape{Shape::Box{{w, d, t}}});
  plate.transform.translation = {0, 0, -0.5f * t};
  doc.nodes.push_back(std::move(plate));

  // Each solid stands on the plate, beside the last one (touching it or
  // reaching into it) or anywhere on the plate.
  glm::vec3 last_at{0.0f}, last_half{0.0f};
  const uint32_t count = 2 + dice.below(3);
  for (uint32_t i = 0; i < count; ++i) {
    // A box, or a round solid of radius r and height h (a ball's is 2r).
    const uint32_t kind = dice.below(5);
    const glm::vec3 box{size(1, 8), size(1, 8), size(0.5f, 6)};
    const float r = 0.5f * size(1, 6), h = kind == 2 ? 2.0f * r : size(1, 8);
    const Shape shape = kind == 0   ? Shape{Shape::Box{box}}
                        : kind == 1 ? Shape{Shape::Cylinder{r, h}}
                        : kind == 2 ? Shape{Shape::Sphere{r}}
                        : kind == 3 ? Shape{Shape::Capsule{r, h}}
                                    : Shape{Shape::Cone{r, h}};
    const glm::vec3 half = kind == 0 ? 0.5f * box : glm::vec3(r, r, 0.5f * h);
    Node n = new_primitive_node(doc, shape);
    glm::vec3 p{at(-0.4f * w, 0.4f * w), at(-0.4f * d, 0.4f * d), half.z};
    const uint32_t where = dice.below(3);
    if (i > 0 && where < 2) {
      // Along x beside the last solid: touching (0) or reaching half a
      // millimetre or more into it (1).
      const float reach = where == 0 ? 0.0f : size(0.5f, 2);
      p.x = last_at.x + last_half.x + half.x - reach;
      p.y = last_at.y + (dice.below(2) == 0 ? 0.0f : at(-1, 1) - off);
    }
    // A ball rests on the plate at a point; the others stand on their base.
    // Now and then a solid sinks into the plate or is cut from it.
    const uint32_t op = dice.below(8);
    if (op == 0) {
      n.op = CsgOp::Subtract;
      p.z = half.z - size(0.5f, 1.5f);
    } else if (op == 1) {
      p.z = half.z - size(0.5f, 1);
    }
    if (dice.below(4) == 0) {
      n.blend = size(0.5f, 1.5f);
      n.blend_mode = dice.below(2) == 0 ? BlendMode::Smooth : BlendMode::Chamfer;
    }
    n.transform.translation = p;
    if (dice.below(4) == 0) n.transform.rotation_deg = {0, 0, 15.0f * static_cast<float>(dice.below(6))};
    doc.nodes.push_back(std::move(n));
    last_at = p;
    last_half = half;
  }
  if (dice.below(6) == 0) {
    Node inst = part_instance(doc, PARTS[dice.below(static_cast<uint32_t>(PARTS.size()))]);
    inst.transform.translation = {at(-0.3f * w, 0.3f * w), at(-0.3f * d, 0.3f * d), 0};
    doc.nodes.push_back(std::move(inst));
  }
  return doc;
}

Document recess_scene(uint32_t seed, float unit) {
  Dice dice{seed * 3266489917u + 0x27d4eb2fu};
  for (int i = 0; i < 4; ++i) dice.unit();
  // How far off whole units a wall, a depth or a size lies when it does.
  static constexpr float FRACTIONS[] = {0.125f, 0.25f, 0.37f, 0.5f, 0.63f, 0.79f};
  static constexpr float REACHES[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f};
  const auto whole = [&](int lo, int hi) { return static_cast<float>(lo + static_cast<int>(dice.below(hi - lo + 1))); };
  const auto fraction = [&] { return FRACTIONS[dice.below(6)]; };

  Document doc;
  // A rounding of 3 units or more: a smaller one puts the planes' meeting
  // point past the body's box by over a twentieth of a unit on its own.
  const float radius = dice.below(2) == 0 ? whole(3, 5) : 0.0f;
  const int least = std::max(6, static_cast<int>(2.0f * radius) + 2);
  glm::vec3 size{whole(24, 40), whole(14, 26), whole(least, 14)};
  if (dice.below(3) == 0)
    for (int a = 0; a < 3; ++a) size[a] += fraction();
  Node body = new_primitive_node(doc, radius > 0.0f ? Shape{Shape::RoundBox{size * unit, radius * unit}}
                                                    : Shape{Shape::Box{size * unit}});
  body.transform.translation = 0.5f * size * unit;
  doc.nodes.push_back(std::move(body));

  // The flat part of a face starts this far from its borders.
  const float margin = radius + 1.0f;
  bool used[6] = {false, false, false, false, false, false};
  std::vector<std::pair<glm::vec3, glm::vec3>> cutters;
  const uint32_t cuts = 1 + dice.below(3);
  for (uint32_t i = 0; i < cuts; ++i) {
    uint32_t face = dice.below(6);
    while (used[face]) face = (face + 1) % 6;
    used[face] = true;
    const int n = static_cast<int>(face / 2), u = (n + 1) % 3, w = (n + 2) % 3;
    const bool top = face % 2 == 1;
    const uint32_t kind = dice.below(3);  // a recess, a pocket, a slot
    const bool on_units = dice.below(2) == 0;
    const float reach = REACHES[dice.below(6)];
    float depth = kind == 1 ? whole(2, std::max(2, static_cast<int>(size[n] / 2.0f) - 1)) : whole(1, 2);
    if (!on_units && dice.below(2) == 0) depth += fraction();
    depth = std::fmin(depth, size[n] - 2.0f);
    glm::vec3 lo, hi;
    lo[n] = top ? size[n] - depth : -reach;
    hi[n] = top ? size[n] + reach : depth;
    // A slot runs along u; on a box it goes through, out of both faces along u.
    const bool through = kind == 2 && radius == 0.0f && !used[2 * u] && !used[2 * u + 1];
    bool fits = true;
    for (const int a : {u, w}) {
      if (through && a == u) {
        lo[a] = -reach;
        hi[a] = size[a] + reach;
        continue;
      }
      const float span = size[a] - 2.0f * margin;
      fits = fits && span >= 3.0f;
      const float wide = std::fmin(
          span, std::fmax(3.0f, kind == 2 ? (a == u ? std::floor(span * (0.6f + 0.4f * dice.unit())) : whole(3, 5))
                                          : whole(3, std::max(3, static_cast<int>(span * (kind == 0 ? 0.9f : 0.6f))))));
      const float at = margin + std::floor(std::fmax(span - wide, 0.0f) * dice.unit());
      lo[a] = at + (on_units ? 0.0f : fraction());
      hi[a] = at + wide - (on_units ? 0.0f : fraction());
    }
    // Cutters stay a unit apart: where this one would come nearer another,
    // the face keeps its surface.
    bool apart = fits;
    for (const auto& [olo, ohi] : cutters)
      apart = apart && (lo.x > ohi.x + 1.0f || hi.x < olo.x - 1.0f || lo.y > ohi.y + 1.0f || hi.y < olo.y - 1.0f ||
                        lo.z > ohi.z + 1.0f || hi.z < olo.z - 1.0f);
    if (!apart) continue;
    if (through) used[2 * u] = used[2 * u + 1] = true;
    cutters.push_back({lo, hi});
    Node cut = new_primitive_node(doc, Shape{Shape::Box{(hi - lo) * unit}});
    cut.transform.translation = 0.5f * (lo + hi) * unit;
    cut.op = CsgOp::Subtract;
    doc.nodes.push_back(std::move(cut));
  }
  return doc;
}

}  // namespace kvx
