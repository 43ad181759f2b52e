#pragma once
// Exact analytic fields for mesher tests: distances and simple attributes.
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <atomic>
#include <cmath>
#include <cstring>

#include "mesh/builder.h"
#include "mesh/dual_contour.h"

namespace kvx::test {

// Attributes every test field shares: tetrahedral normal, a colour that tells
// the two half-spaces x < 0 and x >= 0 apart, fixed material values.
template <class Self>
struct WithAttributes {
  VertexAttributes attributes(const glm::vec3& p, float e) const {
    const auto& self = static_cast<const Self&>(*this);
    VertexAttributes a;
    a.normal = tetra_normal([&](const glm::vec3& q) { return self.distance(q); }, p, e);
    a.color = p.x < 0.0f ? glm::vec3{0.9f, 0.2f, 0.1f} : glm::vec3{0.1f, 0.4f, 0.8f};
    a.material = {0.0f, 0.45f, 0.0f, 0.0f};
    return a;
  }
};

struct Plane : WithAttributes<Plane> {
  glm::vec3 n{0, 0, 1};  // unit
  float offset = 0;      // surface where dot(n, p) == offset
  float distance(const glm::vec3& p) const { return n.x * p.x + n.y * p.y + n.z * p.z - offset; }
};

struct Sphere : WithAttributes<Sphere> {
  glm::vec3 c{0.0f};
  float r = 1;
  float distance(const glm::vec3& p) const {
    const glm::vec3 d = p - c;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - r;
  }
};

// Exact distance to an axis-aligned box.
struct Box : WithAttributes<Box> {
  glm::vec3 c{0.0f};
  glm::vec3 half{1.0f};
  float distance(const glm::vec3& p) const {
    const glm::vec3 q = glm::abs(p - c) - half;
    const glm::vec3 o = glm::max(q, glm::vec3(0.0f));
    return std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z) + std::fmin(std::fmax(q.x, std::fmax(q.y, q.z)), 0.0f);
  }
};

// A field that overstates distances far from the surface, so the skip test
// drops bricks the surface does touch.
template <class Inner>
struct Overstated : WithAttributes<Overstated<Inner>> {
  Inner inner;
  float factor = 8;
  float distance(const glm::vec3& p) const { return inner.distance(p) * factor; }
};

// Two meshes with the same lanes, bit for bit.
inline bool same_bits(const Mesh& a, const Mesh& b) {
  auto eq = [](const auto& x, const auto& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
  };
  return eq(a.positions, b.positions) && eq(a.normals, b.normals) && eq(a.colors, b.colors) &&
         eq(a.materials, b.materials) && eq(a.indices, b.indices);
}

// Raises a cancel flag after a number of evaluations.
template <class Inner>
struct CancelAfter : WithAttributes<CancelAfter<Inner>> {
  Inner inner;
  std::atomic<bool>* cancel = nullptr;
  std::atomic<uint64_t>* count = nullptr;
  uint64_t limit = 0;
  float distance(const glm::vec3& p) const {
    if (count->fetch_add(1) + 1 >= limit) cancel->store(true);
    return inner.distance(p);
  }
};

}  // namespace kvx::test

namespace kvx::test {

// Two small beads: spheres around grid corners of a unit grid, or with a
// tail, rods from such a corner to the next one. With the corners at
// opposite ends of a cell's diagonal (or of a face's diagonal) that cell
// holds two separate pieces of surface. A bead around a single corner is a
// speck the grid cannot show; a rod over two corners is not.
struct TwoBalls : WithAttributes<TwoBalls> {
  glm::vec3 a{0.0f}, b{1.0f};
  glm::vec3 a_tail{0.0f}, b_tail{0.0f};  // rods from a to a + a_tail, b to b + b_tail
  float r = 0.4f;
  static float rod(const glm::vec3& p, const glm::vec3& from, const glm::vec3& tail) {
    const glm::vec3 q0 = p - from;
    const float len2 = tail.x * tail.x + tail.y * tail.y + tail.z * tail.z;
    const float t =
        len2 > 0.0f ? std::fmin(std::fmax((q0.x * tail.x + q0.y * tail.y + q0.z * tail.z) / len2, 0.0f), 1.0f) : 0.0f;
    const glm::vec3 q = q0 - tail * t;
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  }
  float distance(const glm::vec3& p) const { return std::fmin(rod(p, a, a_tail), rod(p, b, b_tail)) - r; }
};

// A capsule thinner than a cell lying along the diagonal of the grid plane
// z = 8 of a unit grid: only the corners (k, k, 8) are inside, so every face
// it runs across has inside corners on one diagonal, joined through the face,
// and both cells beside the face see one piece passing it twice.
struct DiagonalRidge : WithAttributes<DiagonalRidge> {
  float r = 0.45f;  // the face's bilinear saddle is inside: 0.45² > (√½ − 0.45)²
  float distance(const glm::vec3& p) const {
    const glm::vec3 a{2.0f, 2.0f, 8.0f}, b{14.0f, 14.0f, 8.0f};
    const glm::vec3 ab = b - a, ap = p - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    const float t = std::fmin(std::fmax((ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / len2, 0.0f), 1.0f);
    const glm::vec3 q = ap - ab * t;
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z) - r;
  }
};

// A block with a round channel along y whose lowest line lies exactly on the
// grid line x = 8, z = 8 of a unit grid: the distance there is exactly 0
// (outside), with inside corners on both sides, so the two cells below the
// line put their vertices at one point on it.
struct ChannelOnGridLine : WithAttributes<ChannelOnGridLine> {
  float distance(const glm::vec3& p) const {
    Box block;
    block.c = {8.0f, 8.0f, 8.0f};
    block.half = {5.5f, 5.5f, 5.5f};
    const float dx = p.x - 8.0f, dz = p.z - 11.0f;
    return std::fmax(block.distance(p), 3.0f - std::sqrt(dx * dx + dz * dz));
  }
};

}  // namespace kvx::test
