#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "io/project.h"
#include "ir/compile.h"
#include "scene/equality.h"
#include "shell/framing.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace kvx::test {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ShellTest {};

// Groups nested `levels` deep, each holding a sphere and the next group.
Document nested(int levels) {
  Document d;
  Node inner = prim(d, "s");
  for (int i = 0; i < levels; ++i) {
    Node g = group_of(d, "g", {});
    g.children()->push_back(prim(d, "s"));
    g.children()->push_back(std::move(inner));
    inner = std::move(g);
  }
  d.nodes.push_back(std::move(inner));
  return d;
}

TEST_F(ProgramTest, CompilesOncePerChange) {
  app.document = default_scene();
  sync_program(app);
  sync_program(app);
  EXPECT_EQ(app.program_generation, 1u);
  ASSERT_TRUE(app.program && app.gpu_code);
  EXPECT_EQ(app.gpu_code->size(), app.program->code.size());
  auto shared = app.program;
  app.document.nodes[0].children()->at(0).transform.translation.x = 3;
  sync_program(app);
  EXPECT_EQ(app.program_generation, 2u);
  EXPECT_NE(app.program, shared);  // a new program; the old one stays valid for its holders
  EXPECT_FALSE(app.compile_error);
}

// At start-up nothing was compiled yet: even the empty document compiles once,
// giving the arrays that the viewport's first frame uploads.
TEST_F(ProgramTest, TheFirstCallAlwaysCompiles) {
  ASSERT_FALSE(app.last_compiled);
  ASSERT_TRUE(app.document.nodes.empty());
  sync_program(app);
  EXPECT_EQ(app.program_generation, 1u);
  ASSERT_TRUE(app.program && app.gpu_code && app.gpu_fields && app.gpu_decals && app.gpu_decal_pixels);
  ASSERT_EQ(app.gpu_code->size(), 1u);
  EXPECT_EQ(app.gpu_code->front().op, uint32_t(Op::Empty));
  sync_program(app);
  EXPECT_EQ(app.program_generation, 1u);
}

TEST_F(ProgramTest, FailedCompileKeepsTheOldProgram) {
  app.document = default_scene();
  sync_program(app);
  auto good = app.program;
  int levels = 1;
  for (; levels < 200; ++levels)
    if (!compile_document(nested(levels)).ok()) break;
  ASSERT_LT(levels, 200) << "no depth failed to compile";
  app.document = nested(levels);
  sync_program(app);
  EXPECT_EQ(app.program_generation, 1u);
  EXPECT_EQ(app.program, good);
  ASSERT_TRUE(app.compile_error);
  EXPECT_TRUE(app.compile_error->starts_with("scene nesting too deep (")) << *app.compile_error;
  EXPECT_TRUE(app.compile_error->ends_with(" stack slots, max 24)")) << *app.compile_error;
  // The error outranks any status message.
  app.set_status("Saved x");
  EXPECT_EQ(status_line(app, app.now()).source, StatusSource::CompileError);
  std::string message = *app.compile_error;
  sync_program(app);  // unchanged: not compiled again
  EXPECT_EQ(app.compile_error, message);
  // Back to the document in use: it compiles to the program in use, which stays.
  app.document = default_scene();
  sync_program(app);
  EXPECT_FALSE(app.compile_error);
  EXPECT_EQ(app.program_generation, 1u);
  EXPECT_EQ(app.program, good);
  app.document.nodes[0].children()->at(0).transform.translation.x = 3;
  sync_program(app);
  EXPECT_EQ(app.program_generation, 2u);
}

// Only what the program holds makes a new one: names, locks and open branches
// keep the program in use, its arrays and its generation.
TEST_F(ProgramTest, AnEditThatCompilesToTheSameProgramKeepsIt) {
  const struct {
    const char* what;
    std::function<void(Node& part, Node& dome)> edit;
    bool new_program;
  } cases[] = {
      {"rename", [](Node& part, Node&) { part.name += " 2"; }, false},
      {"rename a child", [](Node&, Node& dome) { dome.name = "Cap"; }, false},
      {"lock", [](Node& part, Node&) { part.locked = !part.locked; }, false},
      {"close the branch", [](Node& part, Node&) { part.expanded = !part.expanded; }, false},
      {"hide", [](Node&, Node& dome) { dome.visible = !dome.visible; }, true},
      {"move", [](Node&, Node& dome) { dome.transform.translation.z += 1; }, true},
      {"radius", [](Node&, Node& dome) { std::get<Shape::Sphere>(dome.as<NodeKind::Primitive>()->shape.v).radius += 1; },
       true},
      {"colour", [](Node&, Node& dome) { dome.color.x *= 0.5f; }, true},
  };
  for (const auto& c : cases) {
    app.document = default_scene();
    app.last_compiled.reset();
    sync_program(app);
    const uint64_t generation = app.program_generation;
    const auto program = app.program;
    const auto code = app.gpu_code;
    Node& part = app.document.nodes.front();
    c.edit(part, part.children()->at(1));
    sync_program(app);
    EXPECT_EQ(app.program_generation, generation + (c.new_program ? 1 : 0)) << c.what;
    EXPECT_EQ(app.program == program && app.gpu_code == code, !c.new_program) << c.what;
    EXPECT_TRUE(document_eq(*app.last_compiled, app.document)) << c.what;  // not compiled again next time
  }
}

TEST_F(ProgramTest, FramingRule) {
  Camera c;
  c.distance = 7;
  frame_camera_on_box(c, {{0, 0, 0}, {1, 0, 0}});  // diagonal 1: r = max(0.5, 1) = 1
  EXPECT_EQ(c.target, glm::vec3(0.5f, 0, 0));
  EXPECT_EQ(c.distance, 1.0f / std::sin(c.fov_y * 0.5f) * 1.1f);
  frame_camera_on_box(c, {{-20, -20, -20}, {20, 20, 20}});
  EXPECT_NEAR(c.distance, 126.7, 0.05);
  EXPECT_EQ(c.yaw, Camera{}.yaw);
}

TEST_F(ProgramTest, FrameActions) {
  app.settings.camera.distance = 55;
  app.settings.camera.target = {1, 2, 3};
  run({Action::Frame{}});  // empty scene
  EXPECT_EQ(app.settings.camera.target, glm::vec3(0));
  EXPECT_EQ(app.settings.camera.distance, 55.0f);

  Document& d = app.document;
  d.nodes.push_back(prim(d, "ball", {Shape::Sphere{10}}));  // 1
  d.nodes[0].transform.translation = {30, 0, 0};
  d.nodes.push_back(prim(d, "floor", {Shape::Plane{}}));  // 2
  d.nodes[1].transform.translation = {0, 0, -4};
  run({Action::Frame{1}});  // compiles first, then aims at the node's box
  ASSERT_TRUE(app.program);
  const Bounds& b = app.program->node_bounds.at(1);
  ASSERT_EQ(b.kind, BoundsKind::Finite);
  EXPECT_EQ(app.settings.camera.target, (b.min + b.max) * 0.5f);
  EXPECT_NEAR(app.settings.camera.target.x, 30, 0.5);
  float framed = app.settings.camera.distance;
  EXPECT_NE(framed, 55.0f);
  run({Action::Frame{2}});  // an unbounded plane: its origin, distance kept
  EXPECT_EQ(app.settings.camera.target, glm::vec3(0, 0, -4));
  EXPECT_EQ(app.settings.camera.distance, framed);
  run({Action::Frame{}});  // the whole scene: the plane adds no box, the ball's remains
  EXPECT_EQ(app.settings.camera.target, (b.min + b.max) * 0.5f);
  EXPECT_EQ(app.settings.camera.distance, framed);
  EXPECT_FALSE(app.selection);
}

TEST_F(ProgramTest, OpenReplacesTheProjectAndFramesIt) {
  TempDir dir;
  Document doc;
  doc.nodes.push_back(prim(doc, "cube", {Shape::Box{{40, 40, 40}}}));
  ASSERT_TRUE(save_project(dir / "cube.kvx", doc).ok());
  app.document = default_scene();
  app.history.clear(app.document);
  app.document.nodes[0].name = "edited";
  app.history.commit(app.document);
  app.selection = 1;
  app.placing = PlaceTarget{PlaceTarget::Part{"x"}};
  app.open_document(dir / "cube.kvx");
  EXPECT_EQ(app.document.nodes[0].name, "cube");
  EXPECT_EQ(app.project_path, dir / "cube.kvx");
  EXPECT_FALSE(app.selection || app.placing);
  EXPECT_TRUE(document_eq(app.saved_document, app.document));
  EXPECT_TRUE(app.history.undo.empty());
  EXPECT_EQ(app.settings.recent.front(), dir / "cube.kvx");
  EXPECT_EQ(status_text(), "Opened " + (dir / "cube.kvx").string());
  EXPECT_GE(app.program_generation, 1u);
  EXPECT_NEAR(app.settings.camera.target.z, 0, 0.5);
  EXPECT_NEAR(app.settings.camera.distance, 126.7, 2.0);
}

// A number beyond single precision reads as an infinity; framing on it would
// leave the camera at NaN, with an empty viewport saved into the settings.
TEST_F(ProgramTest, FramingNeverMakesTheCameraNonFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  Document& d = app.document;
  d.nodes.push_back(prim(d, "far", {Shape::Sphere{10}}));  // 1
  d.nodes[0].transform.translation = {inf, 0, 0};
  d.nodes.push_back(prim(d, "huge", {Shape::Sphere{inf}}));  // 2
  app.settings.camera.target = {1, 2, 3};
  app.settings.camera.distance = 55;
  for (Action::Frame f : {Action::Frame{}, Action::Frame{1}, Action::Frame{2}}) {
    run({f});
    const Camera& c = app.settings.camera;
    EXPECT_TRUE(std::isfinite(c.target.x) && std::isfinite(c.target.y) && std::isfinite(c.target.z));
    EXPECT_TRUE(std::isfinite(c.distance) && c.distance > 0);
  }
  Camera c;
  c.distance = 7;
  frame_camera_on_box(c, {{-inf, 0, 0}, {inf, 0, 0}});
  EXPECT_EQ(c.target, Camera{}.target);
  EXPECT_EQ(c.distance, 7.0f);
}

}  // namespace
}  // namespace kvx::test
