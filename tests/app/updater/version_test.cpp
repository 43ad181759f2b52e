// Whether a held manifest announces a version newer than the running one.
#include <gtest/gtest.h>

#include "updater/version.h"

namespace kvx {
namespace {

// Builds a held manifest with only the version set. It counts as newer when is_newer_version
// returns a non-null pointer.
bool newer(const char* version) {
  std::optional<UpdateManifest> held = UpdateManifest{version, "", "", {}};
  return is_newer_version(held) != nullptr;
}

TEST(UpdateVersion, ComparedPieceByPieceWithMissingPiecesAsZero) {
  // Per PiecesAndParts below, "0.1.4294967296" has a last part past 32 bits, which reads as 0.
  for (const char* v : {"0.1.0", "v0.1.0", "0.1", "0.1.0.0", "", "abc", "0.0.9", "0.1.0-rc1", "0.1.4294967296"})
    EXPECT_FALSE(newer(v)) << v;
  for (const char* v : {"0.1.1", "v0.2", "0.1.0.1", "0.10", "1", "0.2.0-beta", "V0.2", "+0.+2", "4294967295", "vv0.2"})
    EXPECT_TRUE(newer(v)) << v;
  // With no held manifest there is nothing to announce.
  EXPECT_EQ(is_newer_version(std::nullopt), nullptr);
}

TEST(UpdateVersion, PiecesAndParts) {
  EXPECT_EQ(parse_version("1..2"), (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_EQ(parse_version("1.2."), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(parse_version(""), (std::vector<uint32_t>{0}));
  EXPECT_EQ(next_version_part("+7"), 7u);
  EXPECT_EQ(next_version_part("+"), 0u);
  EXPECT_EQ(next_version_part("++7"), 0u);
  EXPECT_EQ(next_version_part("-1"), 0u);
  EXPECT_EQ(next_version_part(" 1"), 0u);
  EXPECT_EQ(next_version_part("4294967295"), 4294967295u);
  EXPECT_EQ(next_version_part("4294967296"), 0u);
}

}  // namespace
}  // namespace kvx
