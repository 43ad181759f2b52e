/*
 * Checks the binary glTF writer byte by byte on tiny meshes, reading each file back through
 * read_glb. It covers the chunk layout, the compact and sorted JSON, how material lanes become
 * material groups and extensions, the per-vertex streams and their axis and scale handling, the 4
 * GiB size limit, and the embedded PNG. A vertex takes 44 bytes across four streams: position,
 * normal and colour at 12 bytes each and a texcoord at 8. With n vertices the stream views start
 * at 0, 12n, 24n and 36n, the PNG at 44n, and the index ranges at align4(44n + png size).
 */
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/mman.h>

#include <cstring>

#include <glm/vec2.hpp>

#include "export/export.h"
#include "export/glb_layout.h"
#include "glb_test_util.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using nlohmann::ordered_json;

// Two triangles sharing an edge, with per-vertex material lanes given.
Mesh quad(glm::vec4 m0, glm::vec4 m1, glm::vec4 m2, glm::vec4 m3) {
  Mesh m;
  m.positions = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  // Thirds of these are exact, so group colour means are too.
  m.colors.assign(4, glm::vec3{0.75f, 0.375f, 1.5f});
  m.materials = {m0, m1, m2, m3};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

// The default options are scale 1, GLB and no axis swap. A failed write is reported, but the
// read-back still runs.
test::GlbFile write_and_read(const Mesh& m, const WriteOptions& o = WriteOptions{1.0f, MeshFormat::Glb, false}) {
  test::TempDir dir;
  Status s = write_glb(dir / "m.glb", m, o);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
  return test::read_glb(dir / "m.glb");
}

// Walks objects and arrays recursively. EXPECT_LT is strict, so a repeated key fails just like one
// out of order. This relies on ordered_json keeping the file's order.
void expect_sorted_keys(const ordered_json& j) {
  if (j.is_object()) {
    std::string prev;
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) {
        EXPECT_LT(prev, it.key());
      }
      prev = it.key();
      first = false;
      expect_sorted_keys(it.value());
    }
  } else if (j.is_array()) {
    for (const auto& e : j) expect_sorted_keys(e);
  }
}

TEST(GlbWriter, ChunkLayoutAndPlainMaterial) {
  const glm::vec4 plain{0.0f, 0.45f, 0.0f, 0.0f};
  test::GlbFile g = write_and_read(quad(plain, plain, plain, plain));
  // The header words and chunk types are compared as whole 32-bit values in host order.
  EXPECT_EQ(g.magic, 0x46546C67u);
  EXPECT_EQ(g.version, 2u);
  EXPECT_EQ(g.length, g.bytes.size());
  EXPECT_EQ(g.json_len % 4, 0u);
  EXPECT_EQ(g.json_type, 0x4E4F534Au);
  EXPECT_EQ(g.bin_type, 0x004E4942u);
  EXPECT_EQ(g.bin_len, g.bin.size());
  // The 28 bytes are the 12-byte file header plus two 8-byte chunk headers.
  EXPECT_EQ(g.length, 28 + g.json_len + g.bin_len);
  // Compact JSON: no newlines and no space after a colon.
  EXPECT_EQ(g.json_text.find('\n'), std::string::npos);
  EXPECT_EQ(g.json_text.find(": "), std::string::npos);
  expect_sorted_keys(g.json);

  const auto& j = g.json;
  const std::vector<uint8_t> png = encode_png();
  const uint64_t n = 4, p = png.size();
  EXPECT_EQ(j["buffers"][0]["byteLength"], g.bin_len);
  EXPECT_EQ(j["asset"]["generator"], "Kestrova");
  ASSERT_EQ(j["materials"].size(), 1u);
  // dump() of ordered_json keeps the parsed key order, so this also checks the key order inside
  // the material.
  EXPECT_EQ(j["materials"][0].dump(),
            R"({"name":"Kestrova_Mat_0","pbrMetallicRoughness":{"baseColorFactor":[1.0,1.0,1.0,1.0],)"
            R"("metallicFactor":1.0,"metallicRoughnessTexture":{"index":0,"texCoord":0},"roughnessFactor":1.0}})");
  EXPECT_FALSE(j.contains("extensionsUsed"));
  EXPECT_EQ(j["meshes"][0]["primitives"][0].dump(),
            R"({"attributes":{"COLOR_0":2,"NORMAL":1,"POSITION":0,"TEXCOORD_0":3},"indices":4,"material":0})");
  // Six views: the four vertex streams, the PNG and one index range for the single group.
  ASSERT_EQ(j["bufferViews"].size(), 6u);
  EXPECT_EQ(j["bufferViews"][4]["byteOffset"], 44 * n);
  EXPECT_EQ(j["bufferViews"][4]["byteLength"], p);
  // The image view has no target, unlike the vertex and index views.
  EXPECT_FALSE(j["bufferViews"][4].contains("target"));
  EXPECT_EQ(j["bufferViews"][5]["byteOffset"], align4(44 * n + p));
  EXPECT_EQ(j["bufferViews"][5]["byteLength"], 24u);
  EXPECT_EQ(j["accessors"][0]["max"].dump(), "[10.0,10.0,0.0]");
  EXPECT_EQ(j["accessors"][0]["min"].dump(), "[0.0,0.0,0.0]");
  EXPECT_EQ(j["accessors"][4]["count"], 6u);
  // Offset 1 is just after the opening brace, so "accessors" must be the first key.
  EXPECT_EQ(g.json_text.find("\"accessors\""), 1u);
  EXPECT_LT(g.json_text.find("\"textures\""), g.json_text.size());
  // Only when the chunk is longer than the text up to its last brace does the tail have to be
  // space padding.
  if (g.json_len > g.json_text.find_last_of('}') + 1) {
    EXPECT_EQ(g.json_text.back(), ' ');
  }

  EXPECT_EQ(g.bin.substr(44 * n, p), std::string(png.begin(), png.end()));
  // Offset 144 = 36 × 4 is the first texcoord. Its u is 0.25 + 0.5 × the second lane (0.45 here)
  // and its v is 0.25 for a zero first lane.
  EXPECT_EQ(g.at<glm::vec2>(36 * 4), glm::vec2(0.25f + 0.5f * 0.45f, 0.25f));
  const size_t idx = align4(44 * n + p);
  // idx + 20 is the sixth index, which in {0, 1, 2, 0, 2, 3} is 3.
  EXPECT_EQ(g.at<uint32_t>(idx + 4 * 5), 3u);
  // Offset 96 = 24 × 4 is the first colour. Its blue lane of 1.5 is clamped to 1.0.
  EXPECT_EQ(g.at<glm::vec3>(24 * 4), glm::vec3(0.75f, 0.375f, 1.0f));
}

// Emission steps are quarters (round(mean × 4)) and transmission steps tenths. The transmission
// factor is 0.085 per step, so step 10 gives 0.85 and step 5 gives 0.425.
TEST(GlbWriter, EmissionAndTransmissionSteps) {
  // Emission 2, 2, 2.5 on one triangle: ke = round(8.67) = 9, strength 2.25.
  {
    glm::vec4 a{0, 0.5f, 0, 2.0f}, b{0, 0.5f, 0, 2.5f};
    Mesh m = quad(a, a, b, a);
    m.indices = {0, 1, 2};
    auto j = write_and_read(m).json;
    ASSERT_EQ(j["materials"].size(), 1u);
    // With a strength above 1, emissiveFactor stays the clamped colour and the strength goes into
    // the extension.
    EXPECT_EQ(j["materials"][0]["emissiveFactor"].dump(), "[0.75,0.375,1.0]");
    EXPECT_EQ(j["materials"][0]["extensions"].dump(),
              R"({"KHR_materials_emissive_strength":{"emissiveStrength":2.25}})");
    EXPECT_EQ(j["extensionsUsed"].dump(), R"(["KHR_materials_emissive_strength"])");
  }
  // Emission 0.1 rounds to step 0; 0.125 to step 1 (halves away from zero).
  {
    glm::vec4 weak{0, 0.5f, 0, 0.1f}, quarter{0, 0.5f, 0, 0.125f};
    Mesh m = quad(weak, weak, weak, quarter);
    // The second triangle uses only vertex 3, so its emission mean is exactly 0.125.
    m.indices = {0, 1, 2, 3, 3, 3};
    auto j = write_and_read(m).json;
    ASSERT_EQ(j["materials"].size(), 2u);
    EXPECT_FALSE(j["materials"][0].contains("emissiveFactor"));
    // A strength of at most 1 is folded into the factor with no extension: the clamped colour
    // (0.75, 0.375, 1.0) × 0.25.
    EXPECT_EQ(j["materials"][1]["emissiveFactor"].dump(), "[0.1875,0.09375,0.25]");
    EXPECT_FALSE(j["materials"][1].contains("extensions"));
    EXPECT_FALSE(j.contains("extensionsUsed"));
  }
  // Transmission 1 → step 10 and factor 0.85; 0.04 → none; 1.5 → step 10 too.
  {
    glm::vec4 clear{0, 0.5f, 1.0f, 0}, faint{0, 0.5f, 0.04f, 0}, over{0, 0.5f, 1.5f, 0};
    Mesh m = quad(clear, faint, over, clear);
    // Each triangle repeats one vertex, so its lane values are exactly that vertex's.
    m.indices = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    auto g = write_and_read(m);
    // The faint triangle rounds to step 0 and forms the plain group. The clear and over-full
    // triangles share step 10 and fall into one group.
    ASSERT_EQ(g.json["materials"].size(), 2u);
    EXPECT_FALSE(g.json["materials"][0].contains("extensions"));
    // This compares raw text because 0.85f widened to double prints as 0.8500000238418579.
    EXPECT_NE(g.json_text.find(R"({"KHR_materials_transmission":{"transmissionFactor":0.8500000238418579}})"),
              std::string::npos);
    EXPECT_EQ(g.json["accessors"][5]["count"], 6u);  // the clear and the over-full triangle
  }
}

TEST(GlbWriter, GroupsOrderedByTransmissionThenEmission) {
  glm::vec4 glow{0, 0.5f, 0, 0.75f}, glass{0, 0.5f, 0.2f, 0}, both{0, 0.5f, 0.5f, 2.0f};
  Mesh m = quad(glass, glow, both, glow);
  m.indices = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  auto g = write_and_read(m);
  const auto& mats = g.json["materials"];
  ASSERT_EQ(mats.size(), 3u);
  // Keys (0, 3), (2, 0), (5, 8): the glow group first though it comes second.
  EXPECT_EQ(mats[0]["emissiveFactor"].dump(), "[0.5625,0.28125,0.75]");
  EXPECT_FALSE(mats[1].contains("emissiveFactor"));
  EXPECT_EQ(mats[2]["extensions"].dump(),
            R"({"KHR_materials_emissive_strength":{"emissiveStrength":2.0},)"
            R"("KHR_materials_transmission":{"transmissionFactor":0.42500001192092896}})");
  // extensionsUsed lists transmission first, while the keys inside "extensions" are sorted.
  EXPECT_EQ(g.json["extensionsUsed"].dump(),
            R"(["KHR_materials_transmission","KHR_materials_emissive_strength"])");
  // Group 0 holds triangles 1 and 3 in mesh order.
  const size_t o0 = g.json["bufferViews"][5]["byteOffset"];
  EXPECT_EQ(g.at<uint32_t>(o0), 1u);
  EXPECT_EQ(g.at<uint32_t>(o0 + 12), 3u);
  EXPECT_EQ(g.json["bufferViews"][6]["byteOffset"], o0 + 24);
  EXPECT_EQ(g.json["bufferViews"][7]["byteOffset"], o0 + 36);
}

// With scale 0.001 and y up, each position becomes (x·s, z·s, −y·s): (100, 20, 5) gives (0.1,
// 0.005, −0.02).
TEST(GlbWriter, VertexValuesAndAxes) {
  Mesh m;
  m.positions = {{100, 20, 5}, {0, 0, 0}, {1, 0, 0}};
  m.normals = {{0, 0, 0}};  // zero length; the others are missing
  m.colors = {{2.0f, -1.0f, 0.5f}};
  m.materials = {{-0.2f, 1.3f, 0, 0}};
  m.indices = {0, 1, 2};
  auto g = write_and_read(m, WriteOptions{0.001f, MeshFormat::Glb, true});
  EXPECT_EQ(g.at<glm::vec3>(0), glm::vec3(100 * 0.001f, 5 * 0.001f, -(20 * 0.001f)));
  // The accessor bounds come from the scaled and swapped positions, stored as the float value
  // widened to double.
  EXPECT_EQ(g.json["accessors"][0]["max"][0], static_cast<double>(100 * 0.001f));
  EXPECT_EQ(g.json["accessors"][0]["min"][2], static_cast<double>(-(20 * 0.001f)));
  // Normals start at 36 = 3 × 12. A zero-length or missing normal becomes (0, 0, 1), which the
  // y-up swap turns into (0, 1, 0).
  EXPECT_EQ(g.at<glm::vec3>(36), glm::vec3(0, 1, 0));       // zero normal
  EXPECT_EQ(g.at<glm::vec3>(36 + 12), glm::vec3(0, 1, 0));  // missing (0,0,1), swapped
  // Colours start at 72. (2, −1, 0.5) is clamped into [0, 1], and the missing colours fall back to
  // 0.8 grey.
  EXPECT_EQ(g.at<glm::vec3>(72), glm::vec3(1, 0, 0.5f));
  EXPECT_EQ(g.at<glm::vec3>(72 + 12), glm::vec3(0.8f));
  // Texcoords start at 108. A second lane of 1.3 clamps to 1, so u = 0.75. The missing material
  // uses 0.45 for that lane.
  EXPECT_EQ(g.at<glm::vec2>(108), glm::vec2(0.75f, 0.25f));
  EXPECT_EQ(g.at<glm::vec2>(108 + 8), glm::vec2(0.25f + 0.5f * 0.45f, 0.25f));
}

TEST(GlbWriter, WholeJsonChunkByteForByte) {
  // Triangle (1, 1, 1) glows and is clear: key (10, 8); triangle (0, 2, 3) is
  // plain: key (0, 0), so it becomes group 0 although it comes second.
  const glm::vec4 plain{0.0f, 0.45f, 0.0f, 0.0f}, lit{0.0f, 0.5f, 1.0f, 2.0f};
  Mesh m = quad(plain, lit, plain, plain);
  m.indices = {1, 1, 1, 0, 2, 3};
  test::GlbFile g = write_and_read(m);
  // 176 = 44 × 4 is where the PNG starts, and i0 is the first index byte after the PNG rounded up
  // to four.
  const uint64_t p = encode_png().size(), i0 = align4(176 + p);
  const std::string pbr =
      R"("pbrMetallicRoughness":{"baseColorFactor":[1.0,1.0,1.0,1.0],"metallicFactor":1.0,)"
      R"("metallicRoughnessTexture":{"index":0,"texCoord":0},"roughnessFactor":1.0})";
  const std::string attributes = R"({"attributes":{"COLOR_0":2,"NORMAL":1,"POSITION":0,"TEXCOORD_0":3},)";
  std::string want =
      R"({"accessors":[)"
      R"({"bufferView":0,"componentType":5126,"count":4,"max":[10.0,10.0,0.0],"min":[0.0,0.0,0.0],"type":"VEC3"},)"
      R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC3"},)"
      R"({"bufferView":2,"componentType":5126,"count":4,"type":"VEC3"},)"
      R"({"bufferView":3,"componentType":5126,"count":4,"type":"VEC2"},)"
      R"({"bufferView":5,"componentType":5125,"count":3,"type":"SCALAR"},)"
      R"({"bufferView":6,"componentType":5125,"count":3,"type":"SCALAR"}],)"
      R"("asset":{"generator":"Kestrova","version":"2.0"},)"
      R"("bufferViews":[)"
      R"({"buffer":0,"byteLength":48,"byteOffset":0,"target":34962},)"
      R"({"buffer":0,"byteLength":48,"byteOffset":48,"target":34962},)"
      R"({"buffer":0,"byteLength":48,"byteOffset":96,"target":34962},)"
      R"({"buffer":0,"byteLength":32,"byteOffset":144,"target":34962},)"
      R"({"buffer":0,"byteLength":)" + std::to_string(p) + R"(,"byteOffset":176},)"
      R"({"buffer":0,"byteLength":12,"byteOffset":)" + std::to_string(i0) + R"(,"target":34963},)"
      R"({"buffer":0,"byteLength":12,"byteOffset":)" + std::to_string(i0 + 12) + R"(,"target":34963}],)"
      R"("buffers":[{"byteLength":)" + std::to_string(i0 + 24) + R"(}],)"
      R"("extensionsUsed":["KHR_materials_transmission","KHR_materials_emissive_strength"],)"
      R"("images":[{"bufferView":4,"mimeType":"image/png"}],)"
      R"("materials":[{"name":"Kestrova_Mat_0",)" + pbr + "},"
      R"({"emissiveFactor":[0.75,0.375,1.0],"extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":2.0},)"
      R"("KHR_materials_transmission":{"transmissionFactor":0.8500000238418579}},"name":"Kestrova_Mat_1",)" + pbr +
      "}],"
      R"("meshes":[{"name":"Kestrova","primitives":[)" + attributes + R"("indices":4,"material":0},)" + attributes +
      R"("indices":5,"material":1}]}],)"
      R"("nodes":[{"mesh":0,"name":"Kestrova"}],)"
      R"("samplers":[{"magFilter":9729,"minFilter":9729,"wrapS":33071,"wrapT":33071}],)"
      R"("scene":0,"scenes":[{"nodes":[0]}],"textures":[{"sampler":0,"source":0}]})";
  // The chunk is padded with spaces to a multiple of four. The outer modulo adds none when the
  // text is already aligned.
  want.append((4 - want.size() % 4) % 4, ' ');
  EXPECT_EQ(g.json_text, want);
  EXPECT_EQ(g.bin_len, i0 + 24);
  // Group 0's indices first, then group 1's.
  EXPECT_EQ(g.at<uint32_t>(i0), 0u);
  EXPECT_EQ(g.at<uint32_t>(i0 + 4), 2u);
  EXPECT_EQ(g.at<uint32_t>(i0 + 8), 3u);
  EXPECT_EQ(g.at<uint32_t>(i0 + 12), 1u);
  // The bytes between the end of the PNG and i0 must be zeros.
  EXPECT_EQ(g.bin.substr(176 + p, i0 - 176 - p), std::string(i0 - 176 - p, '\0'));
}

// A file fits while 28 header bytes + the JSON length + index_start + 12 bytes per triangle stay
// within 0xFFFFFFFF. The integer division rounds down, so tris is the last count that fits and
// tris + 1 is the first that does not.
TEST(GlbWriter, FourGibLimit) {
  const uint64_t png = encode_png().size();
  // Largest buffer that still fits with a small JSON chunk, and one past it.
  GlbLayout l = glb_layout(1, 0, png);
  EXPECT_TRUE(glb_fits(l, 1000));
  uint64_t tris = (0xFFFFFFFFull - 28 - 1000 - l.index_start) / 12;
  EXPECT_TRUE(glb_fits(glb_layout(1, tris, png), 1000));
  EXPECT_FALSE(glb_fits(glb_layout(1, tris + 1, png), 1000));
  // At 44 bytes per vertex, 100 000 000 vertices need about 4.4e9 bytes, over the limit even with
  // an empty JSON chunk.
  EXPECT_FALSE(glb_fits(glb_layout(100'000'000, 1, png), 0));
}

TEST(GlbWriter, RefusesAFileOfFourGibBeforeAnyWork) {
  // One vertex more than 4 GiB of vertex data holds. The positions are address
  // space that may not even be read (no memory behind it): a writer that looked
  // at them before refusing crashes here. The folder does not exist either, so
  // a writer that went on could not write gigabytes.
  const size_t n = 0xFFFFFFFFull / 44 + 1;
  // With PROT_NONE, any read of the positions faults. MAP_NORESERVE keeps the roughly 1.17 GB of
  // address space from reserving swap.
  void* base = ::mmap(nullptr, n * sizeof(glm::vec3), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(base, MAP_FAILED);
  const uint32_t tri[3] = {0, 1, 2};
  MeshView mesh;
  mesh.positions = {static_cast<const glm::vec3*>(base), n};
  mesh.indices = tri;
  test::TempDir dir;
  Status s = write_glb(dir / "missing" / "big.glb", mesh, WriteOptions{1.0f, MeshFormat::Glb, false});
  ::munmap(base, n * sizeof(glm::vec3));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "the mesh is too large for a .glb file (4 GiB at most) \u2013 increase the voxel size");
  // Nothing may be created, not even the "missing" folder.
  EXPECT_TRUE(test::entries(dir.path).empty());
}

TEST(TexturePng, DecodesToTheFourPixels) {
  std::vector<uint8_t> a = encode_png(), b = encode_png();
  // Two calls must give the same bytes.
  EXPECT_EQ(a, b);
  int w = 0, h = 0, ch = 0;
  unsigned char* px = stbi_load_from_memory(a.data(), static_cast<int>(a.size()), &w, &h, &ch, 0);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(ch, 3);
  const unsigned char want[12] = {0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255};
  EXPECT_EQ(std::memcmp(px, want, 12), 0);
  stbi_image_free(px);
  // Byte 25 follows the 8-byte signature and the header chunk's 4-byte length, 4-byte type, 4-byte
  // width, 4-byte height and 1-byte bit depth.
  EXPECT_EQ(a[25], 2);  // colour type RGB in the header chunk
}

}  // namespace
}  // namespace kvx
