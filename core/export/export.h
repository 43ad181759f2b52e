#pragma once
// Mesh export, the file half: the three mesh writers and the glTF texture.
// Every writer scales positions by options.scale and, with options.y_up, maps
// (x, y, z) to (x, z, −y); the mesh itself is never changed. Files are written
// to a temporary and renamed over the target only when complete, so a failure
// leaves an existing file as it was. Errors are OS error texts (callers add
// "could not write file: "), or refusals made before any file is created: a
// mesh without triangles ("the mesh has no triangles") or with a bad index.
//
//   file_sink.h    FileSink: buffered temporary-then-rename output
//   number_text.h  fixed-point and JSON number forms
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "mesh/records.h"

namespace kvx {

// Binary STL: 80-byte header "Kestrova binary STL, units: mm", the triangle
// count, 50 bytes per triangle with the facet normal of the written vertices.
Status write_stl(const std::filesystem::path& path, const Mesh& mesh, const WriteOptions& options);

// Wavefront OBJ with sRGB vertex colours and per-vertex normals.
Status write_obj(const std::filesystem::path& path, const Mesh& mesh, const WriteOptions& options);

// Binary glTF 2.0: one primitive per material group (transmission and
// emission steps), metallic and roughness through a 2×2 texture. Refused
// before anything is written when the file would reach 4 GiB.
Status write_glb(const std::filesystem::path& path, const Mesh& mesh, const WriteOptions& options);

// The writer options.format names; any other value writes binary STL.
Status write_mesh(const std::filesystem::path& path, const Mesh& mesh, const WriteOptions& options);

// The PNG file of the 2×2 metallic-roughness texture: green (roughness) grows
// left to right, blue (metallic) top to bottom.
std::vector<uint8_t> encode_png();

}  // namespace kvx
