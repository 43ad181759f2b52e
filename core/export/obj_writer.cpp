/*
 * Writes a Wavefront OBJ as text lines through one FileSink: a comment header with the counts, one
 * "v" line per vertex with scaled position and sRGB colour, one "vn" line per stored normal, then
 * one "f" line per whole triangle. Each line is built in one reused string and written as a unit.
 * Every loop stops once the sink has failed.
 */
#include <cmath>
#include <initializer_list>
#include <string>

#include "base/colour.h"
#include "export/write_common.h"
#include "export/export.h"
#include "export/file_sink.h"
#include "export/number_text.h"

namespace kvx {

namespace {

// " x y z" in fixed point.
void append_triple(std::string& line, float x, float y, float z, int decimals) {
  for (float c : {x, y, z}) {
    line += ' ';
    append_fixed(line, c, decimals);
  }
}

}  // namespace

Status write_obj(const std::filesystem::path& path, const Mesh& mesh, const WriteOptions& options) {
  const size_t tris = mesh.indices.size() / 3;
  if (auto why = unwritable_mesh(mesh)) return err(*why);
  auto sink = FileSink::create(path);
  if (!sink.ok()) return err(sink.error());
  FileSink& out = *sink;

  std::string line;
  line.reserve(128);
  line += "# Kestrova OBJ export\n# vertices: ";
  append_u64(line, mesh.positions.size());
  line += "  triangles: ";
  append_u64(line, tris);
  line += "\no Kestrova\n";
  out.write(line);

  const glm::vec3 default_color{0.8f, 0.8f, 0.8f};
  for (size_t i = 0; i < mesh.positions.size() && !out.failed(); ++i) {
    const glm::vec3 p = output_position(mesh.positions[i], options);
    const glm::vec3 c = i < mesh.colors.size() ? mesh.colors[i] : default_color;
    line.clear();
    line += "v";
    append_triple(line, p.x, p.y, p.z, 5);
    append_triple(line, linear_to_srgb(c.x), linear_to_srgb(c.y), linear_to_srgb(c.z), 4);
    line += '\n';
    out.write(line);
  }
  for (size_t i = 0; i < mesh.normals.size() && !out.failed(); ++i) {
    const glm::vec3 n = swap_axes(mesh.normals[i], options.y_up);
    line.clear();
    line += "vn";
    append_triple(line, n.x, n.y, n.z, 4);
    line += '\n';
    out.write(line);
  }
  // A face reuses the vertex number as its normal number, so normals are referenced only when
  // there is exactly one per vertex; otherwise the vn lines are written but no face points to
  // them.
  const bool with_normals = mesh.normals.size() == mesh.positions.size();
  for (size_t t = 0; t < tris && !out.failed(); ++t) {
    line.clear();
    line += "f";
    for (int k = 0; k < 3; ++k) {
      // OBJ counts from 1; widening first keeps index 4294967295 from wrapping to 0.
      const uint64_t v = uint64_t{mesh.indices[3 * t + k]} + 1;
      line += ' ';
      append_u64(line, v);
      if (with_normals) {
        line += "//";
        append_u64(line, v);
      }
    }
    line += '\n';
    out.write(line);
  }
  return out.commit();
}

}  // namespace kvx
