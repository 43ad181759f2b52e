/*
 * Tests that a FileSink writes into a temporary and replaces its target only on commit, and that
 * dropping or failing a write leaves the old target and any unrelated files as they were. The mesh
 * writers built on it are checked for the OS error text they report and for refusing meshes with
 * no triangles or bad indices without creating the target.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/safe_write.h"
#include "export/export.h"
#include "export/file_sink.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

// The 1 << 26 byte cap is far above the largest file read here, 200,007 bytes.
std::string slurp(const std::filesystem::path& p) { return read_file(p, 1 << 26).value(); }

void put_text(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

Mesh one_triangle() {
  Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.indices = {0, 1, 2};
  return m;
}

TEST(FileSink, WritesThroughATemporaryAndReplacesTheTarget) {
  test::TempDir dir;
  auto target = dir / "a.bin";
  put_text(target, "old");
  // A file already named like the temporary must survive: the sink may neither write into it nor
  // delete it.
  put_text(dir / "a.bin.tmp", "a user's file");
  auto sink = FileSink::create(target);
  ASSERT_TRUE(sink.ok()) << sink.error();
  std::string big(200000, 'x');
  sink->write("head");
  sink->write(big);
  // The expected "abcd" shows the word goes out low byte first: 0x61, 0x62, 0x63, 0x64.
  sink->put(uint32_t{0x64636261});
  EXPECT_EQ(slurp(target), "old");  // nothing visible before commit
  ASSERT_TRUE(sink->commit().ok());
  EXPECT_EQ(slurp(target), "head" + big + "abcd");
  EXPECT_EQ(slurp(dir / "a.bin.tmp"), "a user's file");
  // Exactly these two names remain, so commit leaves no temporary behind.
  EXPECT_EQ(test::entries(dir.path), (std::vector<std::string>{"a.bin", "a.bin.tmp"}));
}

TEST(FileSink, DroppedWithoutCommitLeavesTheTargetAlone) {
  test::TempDir dir;
  auto target = dir / "a.bin";
  put_text(target, "old");
  {
    auto sink = FileSink::create(target);
    ASSERT_TRUE(sink.ok());
    sink->write("new");
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(test::entries(dir.path), std::vector<std::string>{"a.bin"});
}

TEST(FileSink, MissingFolderGivesTheOsError) {
  test::TempDir dir;
  Status s = write_stl(dir / "no-such-folder" / "a.stl", one_triangle(), WriteOptions{});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
}

TEST(FileSink, FailedWriteKeepsTheOldFile) {
  test::TempDir dir;
  auto target = dir / "a.obj";
  put_text(target, "precious");
  Status s;
  {
    // The limit is scoped so that it is lifted before the target is read back below.
    test::FileSizeLimit limit(64);  // the write fails midway
    s = write_obj(target, one_triangle(), WriteOptions{});
  }
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("(os error 27)"), std::string::npos) << s.error();
  EXPECT_EQ(slurp(target), "precious");
  EXPECT_EQ(test::entries(dir.path), std::vector<std::string>{"a.obj"});
}

TEST(MeshWriters, RefuseAMeshWithoutTrianglesAndWriteNothing) {
  test::TempDir dir;
  Mesh empty;
  empty.positions = {{0, 0, 0}, {1, 0, 0}};
  // Two indices make no complete triangle, so the mesh counts as having none.
  empty.indices = {0, 1};  // an incomplete triangle only
  for (MeshFormat f : {MeshFormat::Stl, MeshFormat::Obj, MeshFormat::Glb}) {
    auto target = dir / "empty.out";
    Status s = write_mesh(target, empty, WriteOptions{1.0f, f, false});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "the mesh has no triangles");
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  Mesh bad = one_triangle();
  // Index 3 is one past the last of the three vertices.
  bad.indices[2] = 3;
  for (MeshFormat f : {MeshFormat::Stl, MeshFormat::Obj, MeshFormat::Glb}) {
    Status s = write_mesh(dir / "bad.out", bad, WriteOptions{1.0f, f, false});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "the mesh has an index outside its vertex list");
  }
}

}  // namespace
}  // namespace kvx
