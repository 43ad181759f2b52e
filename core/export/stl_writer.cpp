/*
 * Writes binary STL and picks the writer for write_mesh. write_stl refuses a mesh without
 * triangles, with a bad index or with more triangles than the 32-bit count holds, all before
 * creating the file. It then streams the header, the count and one 50-byte record per triangle.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "export/write_common.h"
#include "export/export.h"
#include "export/file_sink.h"

namespace kvx {

static_assert(std::endian::native == std::endian::little, "mesh files are little-endian");

Status write_stl(const std::filesystem::path& path, const Mesh& mesh, const WriteOptions& options) {
  const uint64_t tris = mesh.indices.size() / 3;
  if (auto why = unwritable_mesh(mesh)) return err(*why);
  if (tris > std::numeric_limits<uint32_t>::max()) return err("the mesh has too many triangles for a binary STL file");
  auto sink = FileSink::create(path);
  if (!sink.ok()) return err(sink.error());
  FileSink& out = *sink;

  char header[80] = {};
  // The 30 characters are copied without their terminator; the other 50 header bytes stay zero.
  std::memcpy(header, "Kestrova binary STL, units: mm", 30);
  out.write(header, sizeof header);
  out.put(static_cast<uint32_t>(tris));

  for (uint64_t t = 0; t < tris && !out.failed(); ++t) {
    const glm::vec3 a = output_position(mesh.positions[mesh.indices[3 * t]], options);
    const glm::vec3 b = output_position(mesh.positions[mesh.indices[3 * t + 1]], options);
    const glm::vec3 c = output_position(mesh.positions[mesh.indices[3 * t + 2]], options);
    const glm::vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    // The normal is the cross product of the written vertices, so it follows scale and the axis
    // swap; a degenerate triangle gets the zero vector.
    glm::vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float r = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = (std::isfinite(r) && r > 0.0f) ? glm::vec3{n.x * r, n.y * r, n.z * r} : glm::vec3{0.0f};
    float rec[12] = {n.x, n.y, n.z, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    char bytes[50];
    std::memcpy(bytes, rec, 48);
    // The two trailing bytes of each record, the attribute count, are always zero.
    bytes[48] = bytes[49] = 0;
    out.write(bytes, sizeof bytes);
  }
  return out.commit();
}

Status write_mesh(const std::filesystem::path& path, const Mesh& mesh, const WriteOptions& options) {
  switch (options.format) {
    case MeshFormat::Glb:
      return write_glb(path, mesh, options);
    case MeshFormat::Obj:
      return write_obj(path, mesh, options);
    // Every format other than Glb and Obj, unknown values included, falls to STL.
    default:
      return write_stl(path, mesh, options);
  }
}

}  // namespace kvx
