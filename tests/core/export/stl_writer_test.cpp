/*
 * Writes tiny meshes through write_stl and decodes the binary STL with read_stl. The layout is an
 * 80-byte header, a 32-bit facet count at offset 80, then 50-byte records of normal, three corners
 * and a 16-bit attribute. The tests check the header text, the record count, the axis swap and
 * scale, and the normal computed after them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/safe_write.h"
#include "export/export.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

struct StlFacet {
  glm::vec3 n, a, b, c;
  uint16_t attr;
};

struct StlFile {
  std::string header;
  uint32_t count = 0;
  std::vector<StlFacet> facets;
  size_t size = 0;
};

StlFile read_stl(const std::filesystem::path& p) {
  std::string s = read_file(p, 1 << 26).value();
  StlFile f;
  f.size = s.size();
  f.header = s.substr(0, 80);
  std::memcpy(&f.count, s.data() + 80, 4);
  // Reads whole 50-byte records only, so a short tail would be dropped.
  for (size_t off = 84; off + 50 <= s.size(); off += 50) {
    StlFacet t;
    std::memcpy(&t.n, s.data() + off, 12);
    std::memcpy(&t.a, s.data() + off + 12, 12);
    std::memcpy(&t.b, s.data() + off + 24, 12);
    std::memcpy(&t.c, s.data() + off + 36, 12);
    std::memcpy(&t.attr, s.data() + off + 48, 2);
    f.facets.push_back(t);
  }
  return f;
}

TEST(StlWriter, HeaderCountAndRecords) {
  test::TempDir dir;
  Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}};
  // Seven indices give two facets, and the stray seventh is ignored. The degenerate (0, 3, 3) has
  // a zero normal.
  m.indices = {0, 1, 2, 0, 3, 3, 1};  // a degenerate second triangle, a stray seventh index
  ASSERT_TRUE(write_stl(dir / "a.stl", m, WriteOptions{}).ok());
  StlFile f = read_stl(dir / "a.stl");
  EXPECT_EQ(f.size, 84u + 2u * 50u);
  // The header text is padded with zero bytes to 80.
  EXPECT_EQ(f.header, std::string("Kestrova binary STL, units: mm") + std::string(50, '\0'));
  EXPECT_EQ(f.count, 2u);
  ASSERT_EQ(f.facets.size(), 2u);
  EXPECT_EQ(f.facets[0].n, glm::vec3(0, 0, 1));
  EXPECT_EQ(f.facets[0].b, glm::vec3(1, 0, 0));
  EXPECT_EQ(f.facets[1].n, glm::vec3(0, 0, 0));
  EXPECT_EQ(f.facets[1].b, glm::vec3(2, 2, 2));
  EXPECT_EQ(f.facets[1].attr, 0u);
}

TEST(StlWriter, YUpAndScaleApplyBeforeTheNormal) {
  test::TempDir dir;
  Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.indices = {0, 1, 2};
  ASSERT_TRUE(write_stl(dir / "y.stl", m, WriteOptions{1.0f, MeshFormat::Stl, true}).ok());
  StlFile f = read_stl(dir / "y.stl");
  // Y up maps (0, 1, 0) to (0, 0, −1). The normal comes from the swapped corners, so (0, 0, 1)
  // becomes (0, 1, 0).
  EXPECT_EQ(f.facets[0].c, glm::vec3(0, 0, -1));
  EXPECT_EQ(f.facets[0].n, glm::vec3(0, 1, 0));

  ASSERT_TRUE(write_stl(dir / "m.stl", m, WriteOptions{0.001f, MeshFormat::Stl, false}).ok());
  f = read_stl(dir / "m.stl");
  EXPECT_EQ(f.facets[0].b, glm::vec3(0.001f, 0, 0));
  // The header keeps the same text even at scale 0.001.
  EXPECT_EQ(f.header.substr(0, 30), "Kestrova binary STL, units: mm");
  EXPECT_EQ(f.facets[0].n, glm::vec3(0, 0, 1));

  // Small enough that the cross product underflows after scaling.
  Mesh tiny = m;
  // After the 0.001 scale the coordinates are near 1e-23, so the cross product (about 1e-46) falls
  // below the smallest float and is zero.
  for (auto& p : tiny.positions) p *= 1e-20f;
  ASSERT_TRUE(write_stl(dir / "t.stl", tiny, WriteOptions{0.001f, MeshFormat::Stl, false}).ok());
  EXPECT_EQ(read_stl(dir / "t.stl").facets[0].n, glm::vec3(0, 0, 0));
}

}  // namespace
}  // namespace kvx
