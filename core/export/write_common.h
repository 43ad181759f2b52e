#pragma once
// What every mesh writer shares: unit scaling, the Z-up to Y-up swap, clamps
// that keep NaN out of files, and the checks made before a file is created.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "mesh/records.h"

namespace kvx {

// A mesh's arrays as the writers read them, borrowed (tests hand the .glb
// writer arrays larger than they could hold).
struct MeshView {
  std::span<const glm::vec3> positions, normals, colors;
  std::span<const glm::vec4> materials;
  std::span<const uint32_t> indices;

  MeshView() = default;
  MeshView(const Mesh& m)  // NOLINT: every Mesh is a view
      : positions(m.positions), normals(m.normals), colors(m.colors), materials(m.materials), indices(m.indices) {}
};

inline glm::vec3 swap_axes(const glm::vec3& v, bool y_up) { return y_up ? glm::vec3{v.x, v.z, -v.y} : v; }

inline glm::vec3 output_position(const glm::vec3& p, const WriteOptions& o) {
  return swap_axes(glm::vec3{p.x * o.scale, p.y * o.scale, p.z * o.scale}, o.y_up);
}

// Clamp to [0, 1] where a NaN becomes 0: no "nan" may reach a file.
inline float unit_clamp(float x) { return std::fmin(std::fmax(x, 0.0f), 1.0f); }

// Why a mesh cannot be written at all, checked before a file is touched: no
// complete triangle, or an index beyond the vertex list.
inline std::optional<std::string> unwritable_mesh(const MeshView& m) {
  const uint64_t n = m.positions.size(), used = m.indices.size() / 3 * 3;
  if (used == 0) return std::string("the mesh has no triangles");
  for (uint64_t i = 0; i < used; ++i)
    if (m.indices[i] >= n) return std::string("the mesh has an index outside its vertex list");
  return std::nullopt;
}

}  // namespace kvx
