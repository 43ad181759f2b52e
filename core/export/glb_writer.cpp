/*
 * Builds a binary glTF file from a mesh view. One pass over the triangles sorts each into one of
 * 231 material codes by its averaged transmission and emission lanes and sums its mean vertex
 * colour. A loop over the non-empty codes then emits one index accessor, buffer view, material and
 * primitive each, and the JSON document is assembled around these fixed accessors 0–3 and views
 * 0–4. The file is created only after the layout and the padded JSON pass the 32-bit size check.
 * The header, JSON chunk and binary chunk are then streamed through a FileSink in final file
 * order.
 */
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "export/write_common.h"
#include "export/export.h"
#include "export/file_sink.h"
#include "export/glb_layout.h"
#include "export/number_text.h"

namespace kvx {

namespace {

// put and write_floats copy values' bytes as they lie in memory, and the fields of a .glb file are
// little-endian, so any other byte order is refused at compile time.
static_assert(std::endian::native == std::endian::little, "mesh files are little-endian");

constexpr uint32_t GLB_MAGIC = 0x46546C67;       // "glTF"
constexpr uint32_t CHUNK_JSON = 0x4E4F534A;      // "JSON"
constexpr uint32_t CHUNK_BIN = 0x004E4942;       // "BIN\0"
constexpr uint32_t EMISSION_STEPS = 21;            // ke = 0 … 20
// Eleven transmission steps (kt 0…10) times 21 emission steps give codes 0…230, which is why each
// code fits the uint8_t entries of codes.
constexpr uint32_t GROUP_CODES = 11 * EMISSION_STEPS;

const char* const TOO_LARGE_TEXT = "the mesh is too large for a .glb file (4 GiB at most) \u2013 increase the voxel size";

// Running totals for one material code; the summed per-triangle mean colour divided by the count
// gives the colour behind the material's emissiveFactor.
struct Group {
  glm::vec3 color_sum{0.0f};
  uint64_t triangles = 0;
};

// Compact JSON text; members are written in ascending key order by the caller.
struct Json {
  std::string s;
  void key(const char* k) {
    s += '"';
    s += k;
    s += "\":";
  }
  void str(const char* v) {
    s += '"';
    s += v;
    s += '"';
  }
  void num(uint64_t v) { append_u64(s, v); }
  void real(float v) { append_json_real(s, static_cast<double>(v)); }
  void reals(const float* v, int n) {
    s += '[';
    for (int i = 0; i < n; ++i) {
      if (i) s += ',';
      real(v[i]);
    }
    s += ']';
  }
};

// A vertex without a stored normal uses +Z before the swap, so with y_up it points along +Y. A
// zero normal gives an infinite r, a NaN normal a NaN r and an infinite normal r = 0; all three
// fall back to (0, 1, 0).
glm::vec3 output_normal(const MeshView& m, size_t i, bool y_up) {
  glm::vec3 n = swap_axes(i < m.normals.size() ? m.normals[i] : glm::vec3{0.0f, 0.0f, 1.0f}, y_up);
  const float r = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (std::isfinite(r) && r > 0.0f) return {n.x * r, n.y * r, n.z * r};
  return {0.0f, 1.0f, 0.0f};
}

// Vertices beyond the colour array get grey 0.8 here and in the colour section of the buffer.
glm::vec3 vertex_color(const MeshView& m, size_t i) { return i < m.colors.size() ? m.colors[i] : glm::vec3{0.8f}; }

void write_floats(FileSink& out, const float* v, size_t n) { out.write(v, n * sizeof(float)); }

}  // namespace

Status write_glb(const std::filesystem::path& path, const Mesh& mesh, const WriteOptions& options) {
  return write_glb(path, MeshView(mesh), options);
}

Status write_glb(const std::filesystem::path& path, const MeshView& mesh, const WriteOptions& options) {
  const uint64_t n = mesh.positions.size();
  // Integer division drops a trailing one or two indices that do not complete a triangle.
  const uint64_t tris = mesh.indices.size() / 3;
  if (auto why = unwritable_mesh(mesh)) return err(*why);

  const std::vector<uint8_t> png = encode_png();
  const uint64_t p = png.size();
  // For 3 vertices, 1 triangle and a 70-byte picture: index_start = align4(132 + 70) = 204 and
  // bin_bytes = align4(204 + 12) = 216.
  const GlbLayout layout = glb_layout(n, tris, p);
  const uint64_t index_start = layout.index_start, bin_len = layout.bin_bytes;
  // Every length and offset of the file is 32-bit: refuse before any work.
  if (!glb_fits(layout, 0)) return err(TOO_LARGE_TEXT);

  // Material groups by (transmission step, emission step); codes ascend in that order.
  std::vector<uint8_t> codes(tris);
  std::array<Group, GROUP_CODES> groups{};
  // Vertices past the end of the material array read every lane as 0, so they add no transmission
  // or emission.
  auto lane = [&](uint32_t i, int k) { return i < mesh.materials.size() ? mesh.materials[i][k] : 0.0f; };
  for (uint64_t t = 0; t < tris; ++t) {
    const uint32_t a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1], c = mesh.indices[3 * t + 2];
    // Each term is divided before adding, so three values near the float maximum average without
    // overflowing; fmax turns negative and NaN averages into 0.
    const float tm = std::fmax(lane(a, 2) / 3.0f + lane(b, 2) / 3.0f + lane(c, 2) / 3.0f, 0.0f);
    const float em = std::fmax(lane(a, 3) / 3.0f + lane(b, 3) / 3.0f + lane(c, 3) / 3.0f, 0.0f);
    // Rounded steps: tm = 0.34 gives kt = round(3.4) = 3 and em = 1.1 gives ke = round(4.4) = 4.
    // Anything above 1 (transmission) or 5 (emission), infinity included, takes the top step.
    const uint32_t kt = tm > 1.0f ? 10u : static_cast<uint32_t>(std::round(10.0f * tm));
    const uint32_t ke = em > 5.0f ? 20u : static_cast<uint32_t>(std::round(4.0f * em));
    // With kt = 3 and ke = 4 the code is 3 × 21 + 4 = 67.
    const uint8_t code = static_cast<uint8_t>(kt * EMISSION_STEPS + ke);
    codes[t] = code;
    const glm::vec3 ca = vertex_color(mesh, a), cb = vertex_color(mesh, b), cc = vertex_color(mesh, c);
    Group& g = groups[code];
    g.color_sum.x += ca.x / 3.0f + cb.x / 3.0f + cc.x / 3.0f;
    g.color_sum.y += ca.y / 3.0f + cb.y / 3.0f + cc.y / 3.0f;
    g.color_sum.z += ca.z / 3.0f + cb.z / 3.0f + cc.z / 3.0f;
    g.triangles += 1;
  }

  // Accessor 0 needs the bounds of the positions as written, after scaling and the swap; fmin and
  // fmax pass over NaN coordinates.
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  if (n > 0) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::numeric_limits<float>::infinity();
      hi[k] = -std::numeric_limits<float>::infinity();
    }
    for (const glm::vec3& src : mesh.positions) {
      const glm::vec3 q = output_position(src, options);
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], q[k]);
        hi[k] = std::fmax(hi[k], q[k]);
      }
    }
  }

  // Accessors 4 + k, buffer views 5 + k, materials and primitives k, in code order.
  Json acc, views, mats, prims;
  bool any_transmission = false, any_emissive_strength = false;
  // Group views sit back to back from index_start in ascending code order, the same order in which
  // the counting sort below writes the triangles.
  uint64_t offset = index_start;
  uint32_t k = 0;
  for (uint32_t code = 0; code < GROUP_CODES; ++code) {
    const Group& g = groups[code];
    if (g.triangles == 0) continue;
    const uint32_t kt = code / EMISSION_STEPS, ke = code % EMISSION_STEPS;
    const uint64_t bytes = 12 * g.triangles;

    // Every entry starts with a comma because the fixed accessors and buffer views come first, so
    // appending acc.s and views.s needs no separator.
    acc.s += ",{";
    acc.key("bufferView"), acc.num(5 + k), acc.s += ',';
    acc.key("componentType"), acc.num(5125), acc.s += ',';
    acc.key("count"), acc.num(3 * g.triangles), acc.s += ',';
    acc.key("type"), acc.str("SCALAR"), acc.s += '}';

    views.s += ",{";
    views.key("buffer"), views.num(0), views.s += ',';
    views.key("byteLength"), views.num(bytes), views.s += ',';
    views.key("byteOffset"), views.num(offset), views.s += ',';
    views.key("target"), views.num(34963), views.s += '}';
    offset += bytes;

    // These undo the step rounding: ke = 4 gives e = 1.0 and kt = 3 gives t = 0.3.
    const float e = static_cast<float>(ke) * 0.25f;
    const float t = static_cast<float>(kt) / 10.0f;
    const float count = static_cast<float>(g.triangles);
    const float mean[3] = {unit_clamp(g.color_sum.x / count), unit_clamp(g.color_sum.y / count),
                           unit_clamp(g.color_sum.z / count)};
    if (k > 0) mats.s += ',';
    mats.s += '{';
    // Only ke ≥ 1 passes 0.05. The factor is the mean colour scaled by min(e, 1), and any e above
    // 1 goes to emissiveStrength: ke = 8 gives e = 2, factor equal to the mean colour, strength 2.
    if (e > 0.05f) {
      const float m = std::fmin(e, 1.0f);
      const float f[3] = {mean[0] * m, mean[1] * m, mean[2] * m};
      mats.key("emissiveFactor"), mats.reals(f, 3), mats.s += ',';
    }
    // Transmission starts at kt = 1; the factor is 0.85 t, so kt = 10 writes 0.85.
    const bool strength = e > 1.0f, transmission = t > 0.05f;
    if (strength || transmission) {
      mats.key("extensions"), mats.s += '{';
      if (strength) {
        mats.key("KHR_materials_emissive_strength"), mats.s += '{';
        mats.key("emissiveStrength"), mats.real(e), mats.s += '}';
        any_emissive_strength = true;
      }
      if (transmission) {
        if (strength) mats.s += ',';
        mats.key("KHR_materials_transmission"), mats.s += '{';
        mats.key("transmissionFactor"), mats.real(0.85f * t), mats.s += '}';
        any_transmission = true;
      }
      // Closes the extensions object and adds the comma before "name", which keeps the keys
      // ascending: emissiveFactor, extensions, name, pbrMetallicRoughness.
      mats.s += "},";
    }
    mats.key("name"), mats.s += "\"Kestrova_Mat_", mats.num(k), mats.s += "\",";
    mats.key("pbrMetallicRoughness"),
        mats.s += "{\"baseColorFactor\":[1.0,1.0,1.0,1.0],\"metallicFactor\":1.0,"
                  "\"metallicRoughnessTexture\":{\"index\":0,\"texCoord\":0},\"roughnessFactor\":1.0}}";

    if (k > 0) prims.s += ',';
    // All primitives share accessors 0–3 for their vertex attributes and differ only in their
    // index accessor 4 + k and material k.
    prims.s += "{\"attributes\":{\"COLOR_0\":2,\"NORMAL\":1,\"POSITION\":0,\"TEXCOORD_0\":3},";
    prims.key("indices"), prims.num(4 + k), prims.s += ',';
    prims.key("material"), prims.num(k), prims.s += '}';
    ++k;
  }

  Json doc;
  doc.s.reserve(2048 + acc.s.size() + views.s.size() + mats.s.size() + prims.s.size());
  doc.s += '{';
  doc.key("accessors"), doc.s += '[';
  doc.s += "{\"bufferView\":0,\"componentType\":5126,\"count\":", doc.num(n), doc.s += ',';
  doc.key("max"), doc.reals(hi, 3), doc.s += ',';
  doc.key("min"), doc.reals(lo, 3), doc.s += ",\"type\":\"VEC3\"}";
  // Accessors 1, 2 and 3 read buffer views 1, 2 and 3: normals and colours as VEC3, texture
  // coordinates as VEC2.
  for (uint32_t i = 1; i <= 3; ++i) {
    doc.s += ",{\"bufferView\":", doc.num(i), doc.s += ",\"componentType\":5126,\"count\":", doc.num(n);
    doc.s += i == 3 ? ",\"type\":\"VEC2\"}" : ",\"type\":\"VEC3\"}";
  }
  doc.s += acc.s;
  doc.s += "],";
  doc.s += "\"asset\":{\"generator\":\"Kestrova\",\"version\":\"2.0\"},";
  doc.key("bufferViews"), doc.s += '[';
  // For n = 2 the lengths are 24, 24, 24, 16 and p at offsets 0, 24, 48, 72 and 88, matching the
  // order in which the sections are streamed.
  const uint64_t view_len[5] = {12 * n, 12 * n, 12 * n, 8 * n, p};
  const uint64_t view_off[5] = {0, 12 * n, 24 * n, 36 * n, 44 * n};
  for (int i = 0; i < 5; ++i) {
    if (i) doc.s += ',';
    doc.s += "{\"buffer\":0,\"byteLength\":", doc.num(view_len[i]);
    doc.s += ",\"byteOffset\":", doc.num(view_off[i]);
    doc.s += i < 4 ? ",\"target\":34962}" : "}";
  }
  doc.s += views.s;
  doc.s += "],";
  doc.s += "\"buffers\":[{\"byteLength\":", doc.num(bin_len), doc.s += "}],";
  // extensionsUsed appears only when at least one material used an extension.
  if (any_transmission || any_emissive_strength) {
    doc.key("extensionsUsed"), doc.s += '[';
    if (any_transmission) doc.str("KHR_materials_transmission");
    if (any_transmission && any_emissive_strength) doc.s += ',';
    if (any_emissive_strength) doc.str("KHR_materials_emissive_strength");
    doc.s += "],";
  }
  doc.s += "\"images\":[{\"bufferView\":4,\"mimeType\":\"image/png\"}],";
  doc.key("materials"), doc.s += '[', doc.s += mats.s, doc.s += "],";
  doc.s += "\"meshes\":[{\"name\":\"Kestrova\",\"primitives\":[", doc.s += prims.s, doc.s += "]}],";
  doc.s += "\"nodes\":[{\"mesh\":0,\"name\":\"Kestrova\"}],";
  doc.s += "\"samplers\":[{\"magFilter\":9729,\"minFilter\":9729,\"wrapS\":33071,\"wrapT\":33071}],";
  doc.s += "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"textures\":[{\"sampler\":0,\"source\":0}]}";
  while (doc.s.size() % 4 != 0) doc.s += ' ';

  // The space padding makes this a multiple of 4, so the binary chunk starts 4-aligned.
  const uint64_t json_len = doc.s.size();
  // The first check ran with a JSON length of 0; this one counts the real text.
  if (!glb_fits(layout, json_len)) return err(TOO_LARGE_TEXT);
  const uint64_t total = glb_total(layout, json_len);

  auto sink = FileSink::create(path);
  if (!sink.ok()) return err(sink.error());
  FileSink& out = *sink;
  // Header words: magic, container version 2, whole file length; the size check makes the casts
  // lossless.
  out.put(GLB_MAGIC);
  out.put(uint32_t{2});
  out.put(static_cast<uint32_t>(total));
  out.put(static_cast<uint32_t>(json_len));
  out.put(CHUNK_JSON);
  out.write(doc.s);
  // The binary chunk header: its length, then its type.
  out.put(static_cast<uint32_t>(bin_len));
  out.put(CHUNK_BIN);

  // The buffer, streamed part by part in its final order.
  for (size_t i = 0; i < n && !out.failed(); ++i) {
    // Each section loop stops at the first failed write; commit still reports that error.
    const glm::vec3 q = output_position(mesh.positions[i], options);
    write_floats(out, &q.x, 3);
  }
  for (size_t i = 0; i < n && !out.failed(); ++i) {
    const glm::vec3 q = output_normal(mesh, i, options.y_up);
    write_floats(out, &q.x, 3);
  }
  for (size_t i = 0; i < n && !out.failed(); ++i) {
    const glm::vec3 c = vertex_color(mesh, i);
    const float q[3] = {unit_clamp(c.x), unit_clamp(c.y), unit_clamp(c.z)};
    write_floats(out, q, 3);
  }
  for (size_t i = 0; i < n && !out.failed(); ++i) {
    // Mapping 0…1 onto 0.25…0.75 lands between the centres of the 2×2 texture's texels. With
    // linear filtering the sampled green equals the roughness: the default 0.45 gives u = 0.475.
    const float metallic = i < mesh.materials.size() ? mesh.materials[i].x : 0.0f;
    const float roughness = i < mesh.materials.size() ? mesh.materials[i].y : 0.45f;
    const float uv[2] = {0.25f + 0.5f * unit_clamp(roughness), 0.25f + 0.5f * unit_clamp(metallic)};
    write_floats(out, uv, 2);
  }
  out.write(png.data(), png.size());
  static const char ZEROS[4] = {0, 0, 0, 0};
  // Zero to three zero bytes fill the gap up to index_start.
  out.write(ZEROS, index_start - (44 * n + p));
  // Triangles group after group, each group in mesh order: one counting sort
  // instead of a pass over all triangles per group. The size check above keeps
  // triangle numbers within 32 bits.
  {
    std::array<uint64_t, GROUP_CODES> next{};
    // next[code] becomes the first slot of each group: counts 2, 0, 3 for codes 0, 1, 2 give
    // starts 0, 2, 2, 5.
    for (uint32_t code = 1; code < GROUP_CODES; ++code) next[code] = next[code - 1] + groups[code - 1].triangles;
    std::vector<uint32_t> order(tris);
    // Triangles are taken in mesh order, so each group keeps mesh order inside it.
    for (uint64_t t = 0; t < tris; ++t) order[next[codes[t]]++] = static_cast<uint32_t>(t);
    // 12 bytes are the triangle's three uint32 indices, copied unchanged from the mesh.
    for (uint64_t i = 0; i < tris && !out.failed(); ++i) out.write(&mesh.indices[3 * uint64_t{order[i]}], 12);
  }
  // The trailing pad brings the chunk to bin_len, a multiple of 4.
  out.write(ZEROS, bin_len - (index_start + 12 * tris));
  return out.commit();
}

}  // namespace kvx
