// The distance-only path must give exactly the distance of the full path.
#include <gtest/gtest.h>

#include <cstring>

#include "eval/eval.h"
#include "random_programs.h"

namespace kvx {
namespace {

// Returns how many of `points` samples differ in the bits of the distance.
int mismatches(const Program& p, test::ProgramGen& gen, int points, float extent) {
  int bad = 0;
  for (int i = 0; i < points; ++i) {
    const glm::vec3 at = gen.point(extent);
    const float floor = gen.floor_value();
    const float full = eval_floor(p, at, floor).d;
    const float fast = eval_distance(p, at, floor);
    if (std::memcmp(&full, &fast, sizeof full) != 0) {
      if (++bad <= 3) ADD_FAILURE() << "at (" << at.x << ", " << at.y << ", " << at.z << ") floor " << floor << ": " << full
                                    << " vs " << fast;
    }
  }
  return bad;
}

TEST(DistancePath, BitIdenticalOnWellFormedPrograms) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    test::ProgramGen gen(seed);
    const Program p = gen.well_formed(4);
    EXPECT_EQ(mismatches(p, gen, 400, 12), 0);
  }
}

TEST(DistancePath, BitIdenticalOnMalformedPrograms) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    test::ProgramGen gen(seed);
    const Program p = gen.malformed(1 + seed % 60);
    EXPECT_EQ(mismatches(p, gen, 60, 25), 0);
  }
}

}  // namespace
}  // namespace kvx
