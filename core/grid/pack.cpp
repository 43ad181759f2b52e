// The per-frame GPU record of one node's guide grid.
#include <cmath>

#include "grid/grid.h"

namespace kvx {

namespace {
// std::fmax returns the other operand when one is NaN, so a NaN size also becomes the floor `lo`.
float at_least(float v, float lo) { return std::fmax(v, lo); }
void set4(float (&dst)[4], float a, float b, float c, float d) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
  dst[3] = d;
}
// Grid counts are clamped to at most 64, so this conversion is exact.
float as_float(uint32_t v) { return static_cast<float>(v); }
}  // namespace

// Returns nothing before any packing when grid_kind reports no grid for the shape. Otherwise the
// world transform is inverted once and the dimensions, counts and flags are filled in by shape
// kind.
std::optional<SurfaceGridGpu> pack_surface_grid(const Affine& world, uint32_t prim_start, uint32_t prim_end,
                                                const Shape& shape, const SurfaceGrid& grid, bool highlight,
                                                float opacity) {
  std::optional<GridKind> kind = grid_kind(shape, grid.sphere_mode);
  if (!kind) return std::nullopt;

  SurfaceGridGpu g{};
  Affine inv = inverse(world);
  // The inverse's columns x, y, z and t are written transposed as rows, so the viewport gets each
  // local coordinate as dot(row.xyz, p) + row.w. For example, inv0 yields local x.
  set4(g.inv0, inv.x.x, inv.y.x, inv.z.x, inv.t.x);
  set4(g.inv1, inv.x.y, inv.y.y, inv.z.y, inv.t.y);
  set4(g.inv2, inv.x.z, inv.y.z, inv.z.z, inv.t.z);
  g.info[0] = prim_start;
  g.info[1] = prim_end;
  g.info[2] = static_cast<uint32_t>(*kind);
  // Only bit value 1 is used; any other flag bits stay zero.
  g.info[3] = highlight ? 1u : 0u;

  // Zero, negative and NaN sizes all become 0.001 so the record never carries a non-positive
  // dimension; a radius of -2 packs as 0.001.
  constexpr float lo = 0.001f;
  // Capsule and Cone share the cylinder layout (radius, height), and Torus stores (major, minor).
  // A shape matching none of these branches keeps the all-zero dims from value-initialisation.
  if (const auto* s = std::get_if<Shape::Sphere>(&shape.v)) {
    float r = at_least(s->radius, lo);
    set4(g.dims, r, r, r, 0);
  } else if (const auto* e = std::get_if<Shape::Ellipsoid>(&shape.v)) {
    set4(g.dims, at_least(e->radii.x, lo), at_least(e->radii.y, lo), at_least(e->radii.z, lo), 0);
  } else if (const auto* b = std::get_if<Shape::Box>(&shape.v)) {
    set4(g.dims, at_least(b->size.x, lo), at_least(b->size.y, lo), at_least(b->size.z, lo), 0);
  } else if (const auto* rb = std::get_if<Shape::RoundBox>(&shape.v)) {
    set4(g.dims, at_least(rb->size.x, lo), at_least(rb->size.y, lo), at_least(rb->size.z, lo), 0);
  } else if (const auto* c = std::get_if<Shape::Cylinder>(&shape.v)) {
    set4(g.dims, at_least(c->radius, lo), at_least(c->height, lo), 0, 0);
  } else if (const auto* cap = std::get_if<Shape::Capsule>(&shape.v)) {
    set4(g.dims, at_least(cap->radius, lo), at_least(cap->height, lo), 0, 0);
  } else if (const auto* cone = std::get_if<Shape::Cone>(&shape.v)) {
    set4(g.dims, at_least(cone->radius, lo), at_least(cone->height, lo), 0, 0);
  } else if (const auto* t = std::get_if<Shape::Torus>(&shape.v)) {
    set4(g.dims, at_least(t->major, lo), at_least(t->minor, lo), 0, 0);
  }

  // Opacity is written here so every kind carries it in w. The Box case overwrites the whole of
  // grid_b with its offset and the same opacity.
  set4(g.grid_b, 0, 0, 0, opacity);
  switch (*kind) {
    case GridKind::Box: {
      glm::uvec3 cuts = box_grid_cuts(grid);
      set4(g.grid_a, as_float(cuts.x), as_float(cuts.y), as_float(cuts.z), 0);
      set4(g.grid_b, grid.box_offset.x, grid.box_offset.y, grid.box_offset.z, opacity);
      break;
    }
    case GridKind::UvSphere:
      set4(g.grid_a, as_float(uv_sphere_segments(grid)), as_float(uv_sphere_rings(grid)), 0, 0);
      break;
    case GridKind::Icosphere:
      // The icosphere frequency goes in z, with x and y left zero.
      set4(g.grid_a, 0, 0, as_float(icosphere_frequency(grid)), 0);
      break;
    case GridKind::Cylinder:
      set4(g.grid_a, as_float(cylinder_segments(grid)), as_float(cylinder_rings(grid)), 0, 0);
      break;
    case GridKind::Torus:
      set4(g.grid_a, as_float(torus_segments(grid)), as_float(torus_rings(grid)), 0, 0);
      break;
  }
  return g;
}

}  // namespace kvx
