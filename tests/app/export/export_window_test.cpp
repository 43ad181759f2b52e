// The Export Mesh window without a display: its settings rules, the save
// dialog it asks, the job it starts, and what happens while that job runs.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/shell/shell_fixture.h"
#include "app/ui/headless_gui.h"
#include "app/ui/program_faces.h"
#include "driver/driver.h"
#include "export/mesh_export.h"
#include "mesh/grid.h"
#include "app/export/gate_wait.h"
#include "support/channel_wait.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- Pure rules ----

TEST(ExportWindowRules, DefaultFileNames) {
  struct Case {
    std::optional<fs::path> project;
    MeshFormat format;
    std::string name;
  } cases[] = {
      {std::nullopt, MeshFormat::Stl, "model.stl"},
      {fs::path("/work/bracket.kvx"), MeshFormat::Glb, "bracket.glb"},
      {fs::path("/work/a.b.kvx"), MeshFormat::Obj, "a.b.obj"},
      {fs::path("/work/.hidden"), MeshFormat::Stl, ".hidden.stl"},
      {fs::path("/work/"), MeshFormat::Stl, "model.stl"},
  };
  for (const Case& c : cases) EXPECT_EQ(default_export_name(c.project, c.format), c.name);
}

TEST(ExportWindowRules, ProgressFractionNeverDividesByZeroAndStopsAtOne) {
  MeshProgress p;
  EXPECT_EQ(progress_fraction(p), 0.0f);
  p.total = 4;
  p.done = 1;
  EXPECT_EQ(progress_fraction(p), 0.25f);
  p.done = 9;
  EXPECT_EQ(progress_fraction(p), 1.0f);
}

TEST(ExportWindowRules, EstimateShowsModelAndGridOrTheMeshError) {
  App app = App::create({});
  auto grid = grid_dims(*app.program, 0.3f);
  ASSERT_TRUE(grid.ok());
  const std::string text = export_estimate_text(*app.program, 0.3f);
  EXPECT_TRUE(text.starts_with("Model ")) << text;
  EXPECT_TRUE(text.ends_with(fmt::format("mm  \u2192  grid {} \u00d7 {} \u00d7 {} voxels", grid->nx, grid->ny,
                                         grid->nz)))
      << text;
  EXPECT_TRUE(export_estimate_text(*app.program, 0.0f).starts_with("\u26a0 grid of "));
  Document empty;
  app.document = std::move(empty);
  sync_program(app);
  EXPECT_EQ(export_estimate_text(*app.program, 0.3f), "\u26a0 the scene is empty");
}

// ---- The window ----

class ExportWindowTest : public ::testing::Test {
 protected:
  test::HeadlessGui gui{ImVec2(1280, 800)};
  std::shared_ptr<test::FakeDialogs> dialogs = std::make_shared<test::FakeDialogs>();
  std::unique_ptr<App> app;
  test::TempDir dir;

  void SetUp() override {
    AppStart start;
    start.dialogs = dialogs;
    app = std::make_unique<App>(App::create(std::move(start)));
    app->show_export = true;
    app->settings.export_ = ExportSettings{};
    frame();
    frame();  // the window fits its content
  }
  void TearDown() override { app.reset(); }

  ExportSettings& settings() { return app->settings.export_; }

  ui::Frame& frame() { return frame_with({}); }
  // One frame; `fill` sets its input.
  ui::Frame& frame_with(const std::function<void(ui::Frame&)>& fill) {
    gui.frame(
        [this](ui::Frame& f) {
          f.begin_gui();
          export_window(*app, f);
        },
        fill);
    return gui.last();
  }

  static ImGuiWindow* window() { return test::HeadlessGui::window("Export Mesh"); }
  // Items of the settings grid carry the grid's id on their id stack.
  static ImGuiID grid_id(const char* label) {
    return ImHashStr(label, 0, window()->GetIDNoKeepAlive("export_grid"));
  }
  static ImGuiID id(const char* label) { return window()->GetIDNoKeepAlive(label); }

  // Moves the pointer over the window until the item is hovered.
  std::optional<ImVec2> locate(ImGuiID item) {
    ImGuiWindow* w = window();
    if (!w) return std::nullopt;
    const ImRect r = w->Rect();
    for (float y = r.Min.y + 2; y < r.Max.y; y += 4)
      for (float x = r.Min.x + 2; x < r.Max.x; x += 6) {
        gui.pointer(ImVec2(x, y), false);
        frame();
        if (GImGui->HoveredId == item) return ImVec2(x, y);
      }
    return std::nullopt;
  }
  void click_at(ImVec2 at) {
    gui.pointer(at, false);
    frame();
    gui.pointer(at, true);
    frame();
    gui.pointer(at, false);
    frame();
    gui.pointer(ImVec2(-100, -100), false);
    frame();
  }
  void click(ImGuiID item) {
    auto at = locate(item);
    ASSERT_TRUE(at) << "item not found";
    click_at(*at);
  }

  // The item's rectangle on screen, found through keyboard navigation: the
  // toolkit records where the item it has focused was laid out.
  std::optional<ImRect> rect_of(ImGuiID item) {
    ImGuiWindow* w = window();
    if (!w) return std::nullopt;
    ImGui::SetFocusID(item, w);
    w->NavRectRel[0] = ImRect();
    frame();
    w = window();
    if (!w || GImGui->NavId != item || !GImGui->NavIdIsAlive) return std::nullopt;
    ImRect r = w->NavRectRel[0];
    r.Translate(w->DC.CursorStartPos);
    return r;
  }

  // The job's one message, waited for as the shell's poll would: frames go
  // on meanwhile (the window lets a built mesh be written).
  ExportResult wait_for_result() {
    for (int i = 0; i < 6000; ++i) {
      frame();
      if (auto r = app->export_job->receiver.try_recv()) {
        app->export_job.reset();
        return std::move(*r);
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no export result";
    return std::string("timeout");
  }
};

TEST_F(ExportWindowTest, FormatChangesSetTheUpAxisAndPresetsSetBoth) {
  click(grid_id("OBJ"));
  EXPECT_EQ(settings().format, MeshFormat::Obj);
  EXPECT_TRUE(settings().y_up);
  click(grid_id("STL"));
  EXPECT_EQ(settings().format, MeshFormat::Stl);
  EXPECT_FALSE(settings().y_up);
  click(grid_id("glTF (.glb PBR)"));
  EXPECT_TRUE(settings().y_up);
  // The up axis on its own, then a format change to OBJ: Y up again.
  click(grid_id("Z up (STL / slicers)"));
  EXPECT_FALSE(settings().y_up);
  click(grid_id("OBJ"));
  EXPECT_TRUE(settings().y_up);

  settings().voxel_size = 0.5f;
  settings().dual_contouring = false;
  settings().project = false;
  click(id("Game Engine (GLB, m, Y-up)"));
  EXPECT_EQ(settings().format, MeshFormat::Glb);
  EXPECT_EQ(settings().unit, Unit::Metre);
  EXPECT_TRUE(settings().y_up);
  EXPECT_TRUE(settings().dual_contouring);
  click(id("3D Print (STL, mm, Z-up)"));
  EXPECT_EQ(settings().format, MeshFormat::Stl);
  EXPECT_EQ(settings().unit, Unit::Millimetre);
  EXPECT_FALSE(settings().y_up);
  EXPECT_EQ(settings().voxel_size, 0.5f);
  EXPECT_FALSE(settings().project);

  for (const QualityPreset& p : QUALITY_PRESETS) {
    click(grid_id(p.label));
    EXPECT_EQ(settings().voxel_size, p.voxel_size) << p.label;
  }
}

// With the program's own fonts and theme, for a model of 142 × 97 × 43 mm:
// however long the estimate grows as the presets make the grid finer, the
// "Export…" button stands where it stood at Draft.
TEST_F(ExportWindowTest, TheExportButtonStaysInPlaceAtEveryAccuracy) {
  ASSERT_NO_FATAL_FAILURE(test::use_program_faces(gui.io()));
  app->document = Document{};
  app->document.nodes.push_back(new_primitive_node(app->document, Shape{Shape::Box{{142, 97, 43}}}));
  sync_program(*app);

  std::optional<ImRect> at_draft;
  for (const QualityPreset& p : QUALITY_PRESETS) {
    click(grid_id(p.label));
    ASSERT_EQ(settings().voxel_size, p.voxel_size);
    for (int i = 0; i < 4; ++i) frame();  // the window fits its height
    const std::optional<ImRect> button = rect_of(id("Export\u2026"));
    ASSERT_TRUE(button) << p.label;
    if (!at_draft) at_draft = button;
    EXPECT_EQ(button->Min.x, at_draft->Min.x) << p.label;
    EXPECT_EQ(button->Min.y, at_draft->Min.y) << p.label;
  }
}

TEST_F(ExportWindowTest, ProjectionRowOnlyWithoutDualContouring) {
  EXPECT_FALSE(locate(grid_id("Project vertices onto the surface")));
  settings().project = false;
  click(grid_id("Hard edges (Dual Contouring)"));
  EXPECT_FALSE(settings().dual_contouring);
  click(grid_id("Project vertices onto the surface"));
  EXPECT_TRUE(settings().project);
}

TEST_F(ExportWindowTest, VoxelDragIsHeldAtTheRangeEnds) {
  auto at = locate(ImHashStr("##v", 0, grid_id("voxel_size")));
  ASSERT_TRUE(at);
  for (float to : {-4000.0f, 9000.0f}) {
    gui.pointer(*at, true);
    frame();
    for (int i = 1; i <= 8; ++i) {
      gui.pointer(ImVec2(at->x + to * i / 8.0f, at->y), true);
      frame();
    }
    gui.pointer(ImVec2(at->x + to, at->y), false);
    frame();
    EXPECT_EQ(settings().voxel_size, to < 0 ? VOXEL_SIZE_MIN : VOXEL_SIZE_MAX);
    for (int i = 0; i < 30; ++i) frame();  // the next press is no double click (which types a value)
  }
}

TEST_F(ExportWindowTest, ExportAsksForAFileAndAddsTheFormatsExtension) {
  app->project_path = dir / "bracket.kvx";
  settings().format = MeshFormat::Obj;
  settings().voxel_size = 1.0f;
  struct Case {
    std::string typed;
    std::string written;
  } cases[] = {{"part", "part.obj"}, {"part.stl", "part.stl"}};
  for (const Case& c : cases) {
    dialogs->answers.push_back(dir / c.typed);
    click(id("Export\u2026"));
    ASSERT_TRUE(app->export_job) << c.typed;
    const SaveDialog& asked = dialogs->saved.back();
    EXPECT_EQ(asked.file_name, "bracket.obj");
    EXPECT_EQ(asked.start_folder, dir.path);
    EXPECT_EQ(asked.filter.name, "OBJ (vertex colors)");
    EXPECT_EQ(asked.filter.extensions, std::vector<std::string>{"obj"});
    ExportResult r = wait_for_result();
    ASSERT_TRUE(std::holds_alternative<ExportSummary>(r)) << std::get<std::string>(r);
    EXPECT_EQ(std::get<ExportSummary>(r).path, dir / c.written);
    std::ifstream in(dir / c.written);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("#", 0), 0u) << "OBJ content in " << c.written;
  }
  // A cancelled dialog starts nothing.
  click(id("Export\u2026"));
  EXPECT_FALSE(app->export_job);
}

TEST_F(ExportWindowTest, WhileAJobRunsSettingsAndCloseAreHeldAndCancelEndsIt) {
  const auto obj_at = locate(grid_id("OBJ"));
  ASSERT_TRUE(obj_at);
  settings().voxel_size = 0.03f;  // long enough to be cancelled midway
  dialogs->answers.push_back(dir / "long.stl");
  click(id("Export\u2026"));
  ASSERT_TRUE(app->export_job);
  EXPECT_TRUE(frame().requests.repaint_after);
  EXPECT_LE(*gui.last().requests.repaint_after, std::chrono::milliseconds(100));

  click_at(*obj_at);
  EXPECT_EQ(settings().format, MeshFormat::Stl);
  click(id("#CLOSE"));
  EXPECT_TRUE(app->show_export);
  click(id("Cancel"));
  EXPECT_TRUE(app->export_job->progress->cancel.load());
  ExportResult r = wait_for_result();
  EXPECT_EQ(std::get<std::string>(r), "cancelled");
  EXPECT_FALSE(fs::exists(dir / "long.stl"));

  click(id("#CLOSE"));
  EXPECT_FALSE(app->show_export);
}

// Frames starved while the job runs (software rendering on a loaded machine):
// a click on Cancel reaches the window only after the mesh is built, and
// still nothing is written, and the status line says the export was
// cancelled.
TEST_F(ExportWindowTest, CancelCountsHoweverLateTheFrameThatShowsItComes) {
  test::ChannelWakes wakes;
  // Where Cancel stands while a job runs.
  app->export_job.emplace();
  app->export_job->progress = std::make_shared<MeshProgress>();
  for (int i = 0; i < 4; ++i) frame();  // the window fits its new height
  const auto cancel_at = locate(id("Cancel"));
  ASSERT_TRUE(cancel_at);
  app->export_job.reset();
  gui.pointer(ImVec2(-100, -100), false);
  frame();

  settings().voxel_size = 0.5f;
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "Cancel held down over frames" : "a click");
    start_export(*app, dir / "starved.stl");
    ASSERT_TRUE(app->export_job && app->export_job->gate);
    const std::shared_ptr<WriteGate> gate = app->export_job->gate;
    // No frame comes while the job meshes.
    ASSERT_TRUE(test::wait_for_built_mesh(*gate)) << "the mesh was built";

    // What the user did meanwhile comes with the next frame: a key typed,
    // then the click, which waits for a frame of its own.
    const ImVec2 at = *cancel_at;
    auto button = [at](ui::Frame& f, bool down) {
      f.input.push_pointer_button(0, down, at.x, at.y, {}, std::chrono::steady_clock::now());
    };
    frame_with([&](ui::Frame& f) {
      f.input.push_char('x');
      f.input.push_pointer_move(at.x, at.y);
      button(f, true);
      if (!held) button(f, false);
    });
    if (held) {
      for (int i = 0; i < 4; ++i) frame();
      frame_with([&](ui::Frame& f) { button(f, false); });
    }
    // Frames go on until the window answers the job (a click's press and
    // release may come a frame apart); the job then ends.
    for (int i = 0; i < 1000 && gate->state.load() == WriteState::Ready; ++i) frame();
    EXPECT_EQ(gate->state.load(), WriteState::Drop);
    ASSERT_TRUE(test::wait_for_message(app->export_job->receiver)) << "the job ended";
    frame();
    poll_export(*app);
    ASSERT_FALSE(app->export_job);
    EXPECT_TRUE(fs::is_empty(dir.path)) << "nothing written";
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, "Export cancelled");
    EXPECT_FALSE(app->status->is_error);
    EXPECT_TRUE(app->show_export);
    app->status.reset();
  }
}

// The bar moves while the job runs, even when its fraction stands still, and
// stands still once it is full.
TEST_F(ExportWindowTest, ProgressBarIsAnimatedWhileBelowOne) {
  test::FakeClock clock;
  app->clock = clock.fn();
  auto progress = std::make_shared<MeshProgress>();
  app->export_job.emplace();
  app->export_job->started = clock.t;
  app->export_job->progress = progress;
  auto picture = [&] {
    frame();
    std::vector<ImVec2> v;
    for (const ImDrawVert& x : window()->DrawList->VtxBuffer) v.push_back(x.pos);
    return v;
  };
  auto same = [](const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](ImVec2 p, ImVec2 q) {
             return p.x == q.x && p.y == q.y;
           });
  };
  for (uint64_t total : {0, 4}) {  // not started yet, then a quarter done
    progress->total = total;
    progress->done = total / 4;
    clock.t = app->export_job->started + std::chrono::milliseconds(1010);
    const auto before = picture();
    clock.advance(std::chrono::milliseconds(40));  // the time text stays "1.0 s"
    EXPECT_FALSE(same(before, picture())) << "total " << total;
  }
  progress->done = 4;
  clock.t = app->export_job->started + std::chrono::milliseconds(2100);
  const auto full = picture();
  clock.advance(std::chrono::milliseconds(40));  // still "2.1 s"
  EXPECT_TRUE(same(full, picture()));
  app->export_job.reset();
}

TEST_F(ExportWindowTest, ClosingTheProgramDuringAnExportCancelsJoinsAndLeavesNoFile) {
  settings().voxel_size = 0.03f;
  dialogs->answers.push_back(dir / "long.glb");
  click(id("Export\u2026"));
  ASSERT_TRUE(app->export_job);
  auto progress = app->export_job->progress;
  while (progress->done.load() == 0) std::this_thread::sleep_for(1ms);
  app.reset();  // joins the thread
  EXPECT_TRUE(progress->cancel.load());
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST_F(ExportWindowTest, AFailedCompileIsRefusedWithItsError) {
  // Nested groups deep enough to overflow the evaluation stack.
  Document d;
  Node inner = new_primitive_node(d, Shape{Shape::Sphere{5}});
  for (int i = 0; i < 60; ++i) {
    Node g = new_group_node(d);
    g.children()->push_back(new_primitive_node(d, Shape{Shape::Sphere{5}}));
    g.children()->push_back(std::move(inner));
    inner = std::move(g);
  }
  d.nodes.push_back(std::move(inner));
  app->document = std::move(d);
  dialogs->answers.push_back(dir / "x.stl");
  click(id("Export\u2026"));
  ASSERT_TRUE(app->compile_error);
  EXPECT_FALSE(app->export_job);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Export failed: " + *app->compile_error);
  EXPECT_TRUE(app->status->is_error);
  EXPECT_TRUE(app->show_export);
  EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
}  // namespace kvx
