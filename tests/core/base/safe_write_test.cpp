#include "base/safe_write.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace kvx {
namespace {

TEST(ReadFile, SizeCapHoldsForFilesThatEndExactlyThereAndForGrowingOnes) {
  test::TempDir dir;
  {
    std::ofstream f(dir / "ten", std::ios::binary);
    f << "0123456789";
  }
  auto exact = read_file(dir / "ten", 10);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(*exact, "0123456789");
  auto over = read_file(dir / "ten", 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "File too large (os error 27)");
  // A file whose size is not known up front (it reports 0 bytes, like a file
  // that grows while it is read) is not cut off silently at the cap.
  auto status = read_file("/proc/self/status", 16);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "File too large (os error 27)");
  auto whole = read_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(whole.ok());
  EXPECT_NE(whole->find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace kvx
