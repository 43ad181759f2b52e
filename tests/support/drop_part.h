#pragma once
// A catalogue part dropped as a click with its card in the viewport drops it:
// where a ray straight down through (x, y) first meets the scene, on the
// surface's frame there.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ir/compile.h"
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

}  // namespace kvx::test
