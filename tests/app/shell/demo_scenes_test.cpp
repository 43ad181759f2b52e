// The built-in scenes of screenshot runs: which variables choose them, the
// stress layout, the catalogue scenes, and the framing a screenshot start applies.
#include "shell/demo_scenes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "parts/parts.h"
#include "scene/equality.h"
#include "scene/tree.h"
#include "shell/app.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using Vars = std::map<std::string, std::string>;

// Wraps a fixed map as an EnvLookup so scene choice is tested without touching the process
// environment; an absent name gives nullopt, which is not the same as a name set to an empty
// value.
EnvLookup lookup(const Vars& vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DemoScenes, TheFirstSwitchSetToExactlyOneWinsThenAStressCount) {
  struct Case {
    Vars vars;
    std::optional<DemoScene> chosen;
    uint64_t count;
    std::optional<DemoScene> framed;
  };
  // A switch counts only when its value is exactly "1": "true" and "01" are ignored. Texture wins
  // over Grid and Insets over Stress. A stress count takes digits with an optional leading "+"; a
  // sign other than "+", letters, a bare "+", a leading space or a value past UINT64_MAX choose no
  // scene.
  const Case cases[] = {
      {{{"KVX_GRID", "1"}, {"KVX_TEX", "1"}}, DemoScene::Texture, 0, DemoScene::Texture},
      {{{"KVX_TEX", "true"}, {"KVX_GRID", "01"}, {"KVX_SHOWCASE", "1"}}, DemoScene::Showcase, 0, DemoScene::Showcase},
      {{{"KVX_INSETS", "1"}, {"KVX_STRESS", "16"}}, DemoScene::Insets, 0, DemoScene::Insets},
      {{{"KVX_STRESS", "16"}}, DemoScene::Stress, 16, DemoScene::Stress},
      {{{"KVX_STRESS", "+17"}}, DemoScene::Stress, 17, DemoScene::Stress},
      {{{"KVX_STRESS", "0"}}, DemoScene::Stress, 0, DemoScene::Stress},
      // Not a count: nothing is built, but the stress framing still applies.
      {{{"KVX_STRESS", "-3"}}, std::nullopt, 0, DemoScene::Stress},
      {{{"KVX_STRESS", "ten"}}, std::nullopt, 0, DemoScene::Stress},
      {{{"KVX_STRESS", "+"}}, std::nullopt, 0, DemoScene::Stress},
      {{{"KVX_STRESS", " 5"}}, std::nullopt, 0, DemoScene::Stress},
      {{{"KVX_STRESS", "18446744073709551616"}}, std::nullopt, 0, DemoScene::Stress},
      {{{"KVX_STRESS", ""}}, std::nullopt, 0, std::nullopt},
      {{}, std::nullopt, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace names the first variable in the map's sorted order, which need not be the first
    // one written in the case.
    SCOPED_TRACE(c.vars.empty() ? "(none)" : c.vars.begin()->first + "=" + c.vars.begin()->second);
    auto chosen = chosen_demo_scene(lookup(c.vars));
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->scene, *c.chosen);
      EXPECT_EQ(chosen->count, c.count);
    }
    // Framing is checked on its own, because a stress value that is not a count still gets stress
    // framing, while an empty value gets none.
    EXPECT_EQ(framed_demo_scene(lookup(c.vars)), c.framed);
  }
  // UINT64_MAX itself parses, while one more, the 18446744073709551616 case above, is rejected.
  EXPECT_EQ(parse_count("18446744073709551615"), UINT64_MAX);
}

// A node with no child list counts as having zero children.
size_t child_count(const Node& n) { return n.children() ? n.children()->size() : 0; }

TEST(DemoScenes, StressTilesTheGridInGroupsOfFourByFour) {
  Document sixteen = stress_scene(16);
  ASSERT_EQ(sixteen.nodes.size(), 1u);
  EXPECT_EQ(child_count(sixteen.nodes[0]), 16u);

  // Side 5 needs two blocks of four along each axis, so there are four groups. A group's 16 cells
  // fill before the next group starts, so group 0 takes 16 primitives and group 1 takes the 17th
  // at row 0, column 4, x = 4 * 22 = 88.
  Document seventeen = stress_scene(17);  // side 5: four groups
  ASSERT_EQ(seventeen.nodes.size(), 4u);
  EXPECT_EQ(child_count(seventeen.nodes[0]), 16u);
  EXPECT_EQ(child_count(seventeen.nodes[1]), 1u);
  EXPECT_EQ(child_count(seventeen.nodes[2]), 0u);
  EXPECT_EQ(child_count(seventeen.nodes[3]), 0u);
  // The lone primitive of the second group is row 0, column 4.
  EXPECT_EQ(seventeen.nodes[1].children()->front().transform.translation, glm::vec3(88, 0, 10));

  const auto& prims = *sixteen.nodes[0].children();
  for (size_t k = 0; k < prims.size(); ++k) {
    SCOPED_TRACE(k);
    const Node& p = prims[k];
    // Indices 3 and 10 are cuts: they subtract and sit at z 18 instead of 10. The shapes cycle
    // through the first eight defaults.
    const bool cut = k % 7 == 3;
    EXPECT_EQ(p.as<NodeKind::Primitive>()->shape.kind(), add_shape_default(k % 8).kind());
    EXPECT_EQ(p.op, cut ? CsgOp::Subtract : CsgOp::Union);
    EXPECT_EQ(p.transform.translation,
              glm::vec3(22.0f * static_cast<float>(k % 4), 22.0f * static_cast<float>(k / 4), cut ? 18.0f : 10.0f));
    EXPECT_EQ(p.transform.scale, 0.6f);
    EXPECT_EQ(p.blend, 3.0f);
  }
  // A count of zero builds no group at all.
  EXPECT_TRUE(stress_scene(0).nodes.empty());
}

TEST(DemoScenes, CatalogueScenesHoldTheirInstancesAndDefinitions) {
  Document insets = inset_scene();
  ASSERT_EQ(insets.nodes.size(), 19u);
  EXPECT_EQ(insets.components.size(), 18u);
  // Node 0 is skipped; the 18 instances after it match the 18 definitions.
  for (size_t i = 1; i < insets.nodes.size(); ++i) {
    const Node& n = insets.nodes[i];
    SCOPED_TRACE(n.name);
    ASSERT_NE(n.as<NodeKind::Instance>(), nullptr);
    EXPECT_EQ(n.op, CsgOp::Inset);
    const size_t j = i - 1;
    // Five per row, 24.5 apart, centred on x: j = 7 gives x = (2 - 2) * 24.5 = 0 and y = (1.5 - 1)
    // * 24.5 = 12.25.
    EXPECT_EQ(n.transform.translation, glm::vec3((static_cast<float>(j % 5) - 2) * 24.5f,
                                                 (1.5f - static_cast<float>(j / 5)) * 24.5f, 0));
    // The part is found by its library name, and only that one instance is scaled down to 0.72.
    EXPECT_EQ(n.transform.scale, n.name == find_part("turbine_fan_inset")->name ? 0.72f : 1.0f);
  }

  Document curved = curved_scene();
  ASSERT_EQ(curved.nodes.size(), 3u);
  EXPECT_EQ(curved.components.size(), 2u);
  const glm::vec3 points[] = {{9.92484f, -12.1304f, 37.4386f}, {-12.1763f, -16.6041f, 29.7486f}};
  for (int i = 0; i < 2; ++i) {
    const glm::vec3 t = curved.nodes[i + 1].transform.translation;
    // The points are checked within 1e-4, since the positions are computed and not exact.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(t[a], points[i][a], 1e-4);
    EXPECT_EQ(curved.nodes[i + 1].op, CsgOp::Inset);
  }

  Document texture = texture_scene();
  ASSERT_EQ(texture.nodes.size(), 5u);
  EXPECT_EQ(texture.nodes[2].name, "Iron Hoop Bottom");
  // The two hoop nodes are separate nodes with ids of their own.
  EXPECT_NE(texture.nodes[2].id, texture.nodes[1].id);
  EXPECT_EQ(texture.nodes[2].material.texture, TextureKind::BrushedMetal);

  Document showcase = showcase_scene();
  ASSERT_EQ(showcase.nodes.size(), 6u);
  EXPECT_TRUE(showcase.environment.fog);
  EXPECT_EQ(showcase.nodes[4].op, CsgOp::Subtract);
  EXPECT_TRUE(showcase.nodes[4].keep_host_color);
}

// A screenshot start with the scene variables set, the user's store aside.
class DemoStart : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::vector<std::string> set;
  // Every name set here is recorded so TearDown can unset it, which keeps the scene switches out
  // of later tests.
  void env(const char* name, const char* value) {
    setenv(name, value, 1);
    set.push_back(name);
  }
  App start() {
    // KVX_SCREENSHOT is always set so create runs as a screenshot start; the default AppStart
    // carries no store.
    env("KVX_SCREENSHOT", (dir / "shot.png").c_str());
    return App::create(AppStart{});
  }
  void TearDown() override {
    for (const auto& n : set) unsetenv(n.c_str());
  }
};

TEST_F(DemoStart, TheGridSceneIsBuiltSelectedAndFramed) {
  env("KVX_GRID", "1");
  App app = start();
  ASSERT_EQ(app.document.nodes.size(), 3u);
  EXPECT_EQ(app.selection, app.document.nodes.back().id);
  EXPECT_TRUE(app.settings.grid_snap);
  EXPECT_FALSE(app.settings.grid_auto);
  // 0.017453292 is pi / 180, so this expects a yaw of -58 degrees and a pitch of 28 degrees.
  EXPECT_NEAR(app.settings.camera.yaw, -58 * 0.017453292f, 1e-6);
  EXPECT_NEAR(app.settings.camera.pitch, 28 * 0.017453292f, 1e-6);
  EXPECT_GE(app.program_generation, 1u);
  // Nothing to undo and no unsaved changes after start-up.
  EXPECT_TRUE(document_eq(app.document, app.saved_document));
  EXPECT_TRUE(app.history.undo.empty());
}

// An empty stress scene aims at the origin, while distance and yaw keep their Camera defaults.
TEST_F(DemoStart, AnEmptyStressSceneAimsAtTheOriginAndKeepsTheDistance) {
  env("KVX_STRESS", "0");
  App app = start();
  EXPECT_TRUE(app.document.nodes.empty());
  EXPECT_EQ(app.settings.camera.target, glm::vec3(0));
  EXPECT_EQ(app.settings.camera.distance, Camera{}.distance);
  EXPECT_EQ(app.settings.camera.yaw, Camera{}.yaw);
}

TEST_F(DemoStart, TheInsetSceneOpensThePartsLibrary) {
  env("KVX_INSETS", "1");
  App app = start();
  EXPECT_EQ(app.left_tab, LeftTab::PartsLibrary);
  EXPECT_FALSE(app.settings.grid);
  EXPECT_FALSE(app.selection);
}

TEST_F(DemoStart, StressTextThatIsNoCountKeepsTheStartUpDocumentButFramesIt) {
  env("KVX_STRESS", "lots");
  App app = start();
  // A stress value that is not a count builds nothing, but its framing still clears the selection.
  EXPECT_FALSE(app.document.nodes.empty());  // the start-up document
  EXPECT_FALSE(app.selection);               // the stress framing selects nothing
}

}  // namespace
}  // namespace kvx
