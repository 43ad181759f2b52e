/*
 * Writes small triangles through write_obj and compares the text read back. Positions carry five
 * decimals, and colours and normals four. Colours are clamped, then passed through the sRGB curve.
 * Faces use the v//vn form only when the normal count matches the vertex count.
 */
#include <gtest/gtest.h>

#include "base/safe_write.h"
#include "export/export.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

std::string obj_text_of(const Mesh& m, const WriteOptions& o) {
  test::TempDir dir;
  Status s = write_obj(dir / "m.obj", m, o);
  EXPECT_TRUE(s.ok());
  // Returns an empty string when the write fails, so the comparisons fail instead of reading a
  // file that is not there.
  return s.ok() ? read_file(dir / "m.obj", 1 << 26).value() : "";
}

Mesh triangle() {
  Mesh m;
  m.positions = {{1, 2, 3}, {1, 0, 3}, {12.345f, 0, 0}};
  m.normals = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  m.colors = {{1, 0.5f, 0}, {2.0f, -1.0f, 0.002f}, {0.8f, 0.8f, 0.8f}};
  m.indices = {0, 1, 2};
  return m;
}

// The colour columns show the sRGB encoding: 0.5 gives 0.7354, and 0.002 on the linear segment
// gives 12.92 × 0.002 ≈ 0.0258. 0.8 gives 0.9063, while 2 and −1 clamp to 1 and 0.
TEST(ObjWriter, WholeFile) {
  EXPECT_EQ(obj_text_of(triangle(), WriteOptions{}),
            "# Kestrova OBJ export\n"
            "# vertices: 3  triangles: 1\n"
            "o Kestrova\n"
            "v 1.00000 2.00000 3.00000 1.0000 0.7354 0.0000\n"
            "v 1.00000 0.00000 3.00000 1.0000 0.0000 0.0258\n"
            "v 12.34500 0.00000 0.00000 0.9063 0.9063 0.9063\n"
            "vn 0.0000 0.0000 1.0000\n"
            "vn 0.0000 1.0000 0.0000\n"
            "vn -1.0000 0.0000 0.0000\n"
            "f 1//1 2//2 3//3\n");
}

TEST(ObjWriter, YUpScaleAndFaceForms) {
  Mesh m = triangle();
  m.colors.resize(1);      // later vertices take the default colour
  m.normals.resize(2);     // normals no longer match the vertices
  std::string text = obj_text_of(m, WriteOptions{0.1f, MeshFormat::Obj, true});
  // With scale 0.1 and y up, (x, y, z) becomes (0.1x, 0.1z, −0.1y). (1, 0, 3) therefore ends in
  // −0.00000, because the negated zero keeps its sign.
  EXPECT_NE(text.find("v 0.10000 0.30000 -0.20000 1.0000 0.7354 0.0000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("v 0.10000 0.30000 -0.00000 0.9063 0.9063 0.9063\n"), std::string::npos) << text;
  EXPECT_NE(text.find("v 1.23450 0.00000 -0.00000 0.9063 0.9063 0.9063\n"), std::string::npos) << text;
  // Only two normals for three vertices: both are still swapped, but the face drops its normal
  // references.
  EXPECT_NE(text.find("vn 0.0000 1.0000 -0.0000\nvn 0.0000 0.0000 -1.0000\nf 1 2 3\n"), std::string::npos) << text;

  std::string same = obj_text_of(triangle(), WriteOptions{1.0f, MeshFormat::Obj, true});
  EXPECT_NE(same.find("v 1.00000 3.00000 -2.00000 1.0000 0.7354 0.0000\n"), std::string::npos) << same;
}

}  // namespace
}  // namespace kvx
