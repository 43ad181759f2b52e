#pragma once
// Where the parts of a .glb file go, and whether it fits the format's 32-bit
// lengths and offsets.
#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "export/write_common.h"

namespace kvx {

struct GlbLayout {
  uint64_t index_start = 0;  // first index byte in the buffer: after vertices and picture, 4-aligned
  uint64_t bin_bytes = 0;    // buffer length, a multiple of 4
};

inline uint64_t align4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Vertex data is 44 bytes per vertex (position, normal, colour, texcoord),
// then the picture, then 12 bytes per triangle of indices.
inline GlbLayout glb_layout(uint64_t vertices, uint64_t triangles, uint64_t png_bytes) {
  GlbLayout l;
  l.index_start = align4(44 * vertices + png_bytes);
  l.bin_bytes = align4(l.index_start + 12 * triangles);
  return l;
}

// File header (12 bytes), two chunk headers (8 each), the padded JSON text and
// the buffer.
inline uint64_t glb_total(const GlbLayout& l, uint64_t json_bytes) { return 12 + 8 + 8 + json_bytes + l.bin_bytes; }

// Every offset lies inside the file, so the total length alone decides.
inline bool glb_fits(const GlbLayout& l, uint64_t json_bytes) { return glb_total(l, json_bytes) <= 0xFFFFFFFFull; }

// write_glb over borrowed arrays: write_glb(path, Mesh) hands it the mesh's.
Status write_glb(const std::filesystem::path& path, const MeshView& mesh, const WriteOptions& options);

}  // namespace kvx
