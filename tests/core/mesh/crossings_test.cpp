#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mesh/crossings.h"

namespace kvx {
namespace {

// Two triangles (the second's corners given), each with its own vertices
// unless `shared` points the second's first corner at the first's.
Mesh two_triangles(const glm::vec3 (&s)[3], const glm::vec3 (&t)[3], bool shared = false) {
  Mesh m;
  m.positions = {s[0], s[1], s[2], t[0], t[1], t[2]};
  m.indices = {0, 1, 2, shared ? 0u : 3u, 4, 5};
  return m;
}

TEST(Crossings, TrianglesThatMeetAreFoundExactly) {
  const glm::vec3 flat[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  // The largest float below 0 and above it: a stretch far below what a
  // determinant in doubles of these coordinates can tell from 0.
  const float below = -std::numeric_limits<float>::denorm_min(), above = std::numeric_limits<float>::denorm_min();
  const float step = std::nextafter(1.0f, 2.0f);
  struct Case {
    const char* what;
    glm::vec3 t[3];
    bool shared;
    uint64_t crossing;
  } cases[] = {
      {"a triangle through the other", {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {3, 3, 0.5f}}, false, 1},
      {"standing on it at a point inside", {{0.5f, 0.5f, 0}, {0.5f, 1.5f, 1}, {1.5f, 0.5f, 1}}, false, 1},
      {"a hair above it", {{0.5f, 0.5f, above}, {0.5f, 1.5f, 1}, {1.5f, 0.5f, 1}}, false, 0},
      {"a hair through it", {{0.5f, 0.5f, below}, {0.5f, 1.5f, 1}, {1.5f, 0.5f, 1}}, false, 1},
      {"beside it in its plane", {{1.5f, 1.5f, 0}, {3, 1.5f, 0}, {1.5f, 3, 0}}, false, 0},
      {"overlapping it in its plane", {{0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}}, false, 1},
      {"touching its long side from beyond, in its plane", {{1, 1, 0}, {3, 1, 0}, {1, 3, 0}}, false, 1},
      {"a float step beyond its long side, in its plane", {{step, 1, 0}, {3, 1, 0}, {1, 3, 0}}, false, 0},
      {"apart", {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, false, 0},
      {"sharing a vertex and crossing near it", {{0, 0, 0}, {1, 1, -1}, {1, 1, 1}}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CrossingCheck r = check_crossings(two_triangles(flat, c.t, c.shared), 1.0f);
    EXPECT_EQ(r.crossing_pairs, c.crossing);
  }
}

// A large tilted triangle through the origin and one standing on it from
// 500 mm above, its lowest corner a few nanometres from the plane. Whether
// that corner lies above or below decides whether the two meet, and the
// determinant taken plainly in doubles gets its sign wrong for both corners
// here (the differences of these coordinates round): only the exact
// integers tell.
TEST(Crossings, CornersThatDoublesPlaceOnTheWrongSideAreDecidedExactly) {
  struct Case {
    const char* what;
    glm::vec3 s[3];
    glm::vec3 corner;
    uint64_t crossing;
  } cases[] = {
      {"a hair above the plane",
       {{-1046, -1026, -53}, {1026, -1047, 175}, {20, 2073, -122}},
       {0x1.29b3p-26f, -0x1.f2968cp-25f, 0x1.7143c2p-28f},
       0},
      {"a hair below the plane",
       {{-1024, -1044, 181}, {998, -960, 106}, {26, 2004, -287}},
       {0x1.9d9394p-26f, -0x1.d69d64p-24f, 0x1.ffe456p-27f},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const glm::vec3 t[3] = {c.corner, {10, 0, 500}, {0, 10, 500}};
    const CrossingCheck r = check_crossings(two_triangles(c.s, t), 4096.0f);
    EXPECT_EQ(r.crossing_pairs, c.crossing);
  }
}

// Coordinates from the smallest float to nearly the largest, in one
// determinant: the exact integers then span the widest range they can.
// A triangle on the tilted plane z = x, and one that stands a denormal above
// the plane near the origin or reaches a denormal through it there.
TEST(Crossings, CoordinatesFromTheSmallestFloatToTheLargestAreDecidedExactly) {
  const float dm = std::numeric_limits<float>::denorm_min();
  const glm::vec3 s[3] = {{0, 0, 0}, {3e38f, 0, 3e38f}, {0, 3e38f, 0}};
  struct Case {
    const char* what;
    glm::vec3 corner;
    uint64_t crossing;
  } cases[] = {
      {"a denormal above the plane", {dm, dm, 2 * dm}, 0},
      {"a denormal below the plane", {2 * dm, dm, dm}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const glm::vec3 t[3] = {c.corner, {1e38f, dm, 2e38f}, {0, 1e38f, 1e37f}};
    EXPECT_EQ(check_crossings(two_triangles(s, t), 1e38f).crossing_pairs, c.crossing);
  }
}

// A closed box has no pair that meets; a second box through it has pairs
// that do, found whatever the cell size of the search.
TEST(Crossings, BoxesThroughEachOtherCrossAndOneBoxDoesNot) {
  const auto box = [](Mesh& m, glm::vec3 lo, glm::vec3 hi) {
    const uint32_t base = static_cast<uint32_t>(m.positions.size());
    for (int i = 0; i < 8; ++i)
      m.positions.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
      for (const uint32_t k : {q[0], q[1], q[2], q[0], q[2], q[3]}) m.indices.push_back(base + k);
  };
  Mesh one;
  box(one, {0, 0, 0}, {1, 1, 1});
  Mesh two = one;
  box(two, {0.5f, 0.25f, 0.25f}, {1.5f, 0.75f, 0.75f});
  for (const float cell : {0.1f, 1.0f, 10.0f}) {
    SCOPED_TRACE(cell);
    EXPECT_EQ(check_crossings(one, cell).crossing_pairs, 0u);
    const CrossingCheck r = check_crossings(two, cell);
    // The small box's four long sides (eight triangles) pass through the
    // large box's +x face (two triangles), each meeting both or one.
    EXPECT_GT(r.crossing_pairs, 0u);
    EXPECT_EQ(r.crossing_pairs, check_crossings(two, 1.0f).crossing_pairs);
  }
}

}  // namespace
}  // namespace kvx
