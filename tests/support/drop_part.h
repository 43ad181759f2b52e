#pragma once
// A catalogue part dropped as a click with its card in the viewport drops it:
// where a ray straight down through (x, y) first meets the scene, on the
// surface's frame there.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ir/compile.h"
#include "parts/parts.h"
#include "scene/types.h"
#include "viewport/placing.h"

namespace kvx::test {

// The new instance's id; 0 (with a failure) where the ray misses the scene.
inline NodeId drop_part(Document& doc, std::string_view part, float x, float y) {
  auto program = compile_document(doc);
  EXPECT_TRUE(program.ok());
  if (!program.ok()) return 0;
  const auto at = surface_under_ray(*program, doc, Ray{{x, y, 60}, {0, 0, -1}}, false, 1.0f);
  EXPECT_TRUE(at && at->node) << "the ray misses the scene";
  if (!at) return 0;
  const auto placed = place_instance(doc, PlaceTarget{PlaceTarget::Part{std::string(part)}}, *at);
  EXPECT_TRUE(placed);
  return placed ? placed->id : 0;
}

// The catalogue's part ids in its order, as the names of tests that take
// one part each.
inline std::vector<std::string_view> part_ids() {
  std::vector<std::string_view> out;
  for (const Part& part : PARTS) out.push_back(part.id);
  return out;
}

}  // namespace kvx::test
