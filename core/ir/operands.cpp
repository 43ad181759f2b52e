/*
 * Converts model records into instruction operands. array_copy_count caps an array's count, and
 * expand_array uses it to lay out one offset transform per copy for linear, grid and radial
 * arrays. shape_params packs each shape into a Prim's v3 vector, clamping some dimensions, and
 * shape_half_extents gives the matching local box. prism_dims is shared by both, so a prism's box
 * and operands agree. pack_texture folds a material's texture settings into one 32-bit word.
 */
#include "ir/operands.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/numeric.h"

namespace kvx {

uint32_t array_copy_count(const ArrayMode& array) {
  if (const auto* g = std::get_if<ArrayMode::Grid>(&array.v)) {
    // The product is taken in 64 bits so that two large counts cannot wrap before the cap; 100 ×
    // 100 = 10000 is cut to 512.
    const uint64_t cells = uint64_t{std::max(g->count_x, 1u)} * uint64_t{std::max(g->count_y, 1u)};
    return static_cast<uint32_t>(std::min<uint64_t>(cells, MAX_ARRAY_INSTANCES));
  }
  // ArrayMode::None keeps this default of 1.
  uint32_t count = 1;
  if (const auto* l = std::get_if<ArrayMode::Linear>(&array.v)) count = l->count;
  if (const auto* r = std::get_if<ArrayMode::Radial>(&array.v)) count = r->count;
  return std::min(std::max(count, 1u), MAX_ARRAY_INSTANCES);
}

std::vector<Affine> expand_array(const ArrayMode& array) {
  std::vector<Affine> copies;
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ArrayMode::None>) {
          copies.push_back(Affine::identity());
        } else if constexpr (std::is_same_v<T, ArrayMode::Linear>) {
          const uint32_t n = array_copy_count(array);
          copies.reserve(n);
          // Copy i sits i steps from the node: step (2, 0, 0) with 3 copies gives offsets 0, 2 and
          // 4 along x.
          for (uint32_t i = 0; i < n; ++i) copies.push_back(Affine::translate(static_cast<float>(i) * a.step));
        } else if constexpr (std::is_same_v<T, ArrayMode::Grid>) {
          const uint32_t cx = std::max(a.count_x, 1u);
          const uint32_t n = array_copy_count(array);
          copies.reserve(n);
          // Cells fill row by row: with count_x 3, copy 4 lands at column 1, row 1. When the cap
          // cuts the product, the last row is left partial.
          for (uint32_t i = 0; i < n; ++i) {
            float x = static_cast<float>(i % cx) * a.step_x;
            float y = static_cast<float>(i / cx) * a.step_y;
            copies.push_back(Affine::translate({x, y, 0.0f}));
          }
        } else {  // Radial
          const uint32_t n = array_copy_count(array);
          // An open sweep ends exactly at `angle`; a full turn does not double
          // its first copy.
          bool open = a.count >= 2 && std::fabs(a.angle - 360.0f) >= 0.001f;
          // This is the divisor of the angle. An open sweep of 4 copies over 90 degrees steps 30
          // degrees and ends at 90. A full turn of 4 steps 90 degrees and stops at 270. It is kept
          // at least 1, so a single copy never divides by zero.
          uint32_t f = std::max(open ? n - 1 : n, 1u);
          copies.reserve(n);
          for (uint32_t i = 0; i < n; ++i) {
            float th = static_cast<float>(i) * a.angle / static_cast<float>(f) * kDegToRad;
            // With align, each copy also turns by th about z (a quaternion of half angle th / 2 on
            // the z axis); without it, only its position changes.
            Affine m = a.align ? rotation_matrix(Quat{0.0f, 0.0f, std::sin(th * 0.5f), std::cos(th * 0.5f)})
                               : Affine::identity();
            // The translation is set after the rotation is built, placing the copy on a circle of
            // the given radius in the xy plane.
            m.t = {a.radius * std::cos(th), a.radius * std::sin(th), 0.0f};
            copies.push_back(m);
          }
        }
      },
      array.v);
  return copies;
}

namespace {

struct PrismDims {
  float sides, circumradius, apothem;
};

PrismDims prism_dims(const Shape::Prism& p) {
  // Sides are clamped to 3..64. The circumradius follows from the apothem as apothem / cos(π / n):
  // a hexagon 2 across flats gives 1 / cos 30° ≈ 1.155.
  float n = static_cast<float>(std::min(std::max(p.sides, 3u), 64u));
  float apothem = p.across_flats / 2.0f;
  return {n, apothem / std::cos(kPi / n), apothem};
}

// A RoundBox radius limited to half the smallest side (a side that is not a
// number does not count, as in every min); a box whose smallest side is
// negative, or whose sides are all not a number, gets a sharp corner.
float round_box_radius(const Shape::RoundBox& r) {
  const glm::vec3& s = r.size;
  float r_max = std::fmin(std::fmin(s.x, s.y), s.z) / 2.0f;
  if (!(r_max >= 0.0f)) return 0.0f;
  // Size (4, 2, 6) caps the radius at 1, so a radius of 3 becomes 1 and a radius of -1 becomes 0.
  return std::fmin(std::fmax(r.radius, 0.0f), r_max);
}

}  // namespace

Vec4 shape_params(const Shape& shape) {
  return std::visit(
      [](const auto& s) -> Vec4 {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Shape::Sphere>) {
          return {s.radius, 0, 0, 0};
        } else if constexpr (std::is_same_v<T, Shape::Box>) {
          return {s.size.x, s.size.y, s.size.z, 0};
        } else if constexpr (std::is_same_v<T, Shape::RoundBox>) {
          return {s.size.x, s.size.y, s.size.z, round_box_radius(s)};
        } else if constexpr (std::is_same_v<T, Shape::Cylinder> || std::is_same_v<T, Shape::Cone>) {
          return {s.radius, s.height, 0, 0};
        } else if constexpr (std::is_same_v<T, Shape::Capsule>) {
          // The height is raised to at least the diameter: radius 2 with height 1 sends 4.
          return {s.radius, std::fmax(s.height, 2.0f * s.radius), 0, 0};
        } else if constexpr (std::is_same_v<T, Shape::Torus>) {
          return {s.major, s.minor, 0, 0};
        } else if constexpr (std::is_same_v<T, Shape::Ellipsoid>) {
          // Each radius is floored at 0.0001, so no axis is zero or negative.
          return {std::fmax(s.radii.x, 0.0001f), std::fmax(s.radii.y, 0.0001f), std::fmax(s.radii.z, 0.0001f), 0};
        } else if constexpr (std::is_same_v<T, Shape::Plane>) {
          return {};
        } else {  // Prism
          PrismDims d = prism_dims(s);
          // A prism sends its side count, circumradius, height and apothem.
          return {d.sides, d.circumradius, s.height, d.apothem};
        }
      },
      shape.v);
}

std::optional<glm::vec3> shape_half_extents(const Shape& shape) {
  return std::visit(
      [](const auto& s) -> std::optional<glm::vec3> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Shape::Sphere>) {
          return glm::vec3(s.radius);
        } else if constexpr (std::is_same_v<T, Shape::Box> || std::is_same_v<T, Shape::RoundBox>) {
          return s.size / 2.0f;
        } else if constexpr (std::is_same_v<T, Shape::Cylinder> || std::is_same_v<T, Shape::Cone>) {
          return glm::vec3(s.radius, s.radius, s.height / 2.0f);
        } else if constexpr (std::is_same_v<T, Shape::Capsule>) {
          // The z half extent is at least the radius, matching the height floor in shape_params.
          return glm::vec3(s.radius, s.radius, std::fmax(s.height / 2.0f, s.radius));
        } else if constexpr (std::is_same_v<T, Shape::Torus>) {
          float r = s.major + s.minor;
          // Major 3 with minor 1 gives (4, 4, 1).
          return glm::vec3(r, r, s.minor);
        } else if constexpr (std::is_same_v<T, Shape::Ellipsoid>) {
          return s.radii;
        } else if constexpr (std::is_same_v<T, Shape::Plane>) {
          return std::nullopt;
        } else {  // Prism
          PrismDims d = prism_dims(s);
          // The circumradius bounds the polygon in x and y whatever its turn about z.
          return glm::vec3(d.circumradius, d.circumradius, s.height / 2.0f);
        }
      },
      shape.v);
}

uint32_t pack_texture(const Material& m) {
  // The texture kind takes the low 4 bits. Kind 0 means no texture, so the whole word is then 0.
  uint32_t code = static_cast<uint32_t>(m.texture) & 15u;
  if (code == 0) return 0;
  // sat_u32 turns a NaN into 0 before the limits apply.
  uint32_t strength =
      m.texture_strength > 1.0f ? 255u : sat_u32(round_away(std::fmax(m.texture_strength, 0.0f) * 255.0f));
  // The scale is stored in hundredths. It is floored at 0.05 (5) and set to 4000 above 40, so 1.5
  // becomes 150.
  uint32_t scale = m.texture_scale > 40.0f ? 4000u
                                           : sat_u32(round_away(std::fmax(m.texture_scale, 0.05f) * 100.0f));
  scale = std::min(std::max(scale, 1u), 4095u);
  uint32_t variation = sat_u32(round_away(clampf(m.texture_roughness_var, 0.0f, 1.0f) * 255.0f));
  // Bits 0-3 hold the kind, 4-11 the strength, 12-23 the scale and 24-31 the variation; the min
  // and clamp calls keep each value within its width.
  return code | std::min(strength, 255u) << 4 | scale << 12 | std::min(variation, 255u) << 24;
}

}  // namespace kvx
