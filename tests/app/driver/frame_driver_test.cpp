// One frame of the program without a window: close requests and the prompt,
// dropped files, the undo step, the autosave and the title.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/driver/driver_fixture.h"
#include "io/project.h"
#include "platform/platform.h"
#include "scene/equality.h"
#include "support/temp_dir.h"
#include "ui/frame_schedule.h"
#include "viewport/viewport.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::DriverTest;

bool is_quit(const std::optional<FileAction>& a) { return a && std::holds_alternative<FileAction::Quit>(a->v); }

// ---- Close request and the unsaved-changes prompt ----

TEST_F(DriverTest, CloseWithoutUnsavedChangesClosesAtOnce) {
  auto& f = frame([](ui::Frame& f) { f.close_requested = true; });
  EXPECT_FALSE(f.requests.cancel_close);
  EXPECT_FALSE(app->pending_file_action);
  EXPECT_FALSE(prompt_shown());
}

TEST_F(DriverTest, CloseWithUnsavedChangesShowsThePromptAndDontSaveCloses) {
  edit();
  auto& f = frame([](ui::Frame& f) { f.close_requested = true; });
  EXPECT_TRUE(f.requests.cancel_close);
  EXPECT_TRUE(is_quit(app->pending_file_action));
  EXPECT_TRUE(prompt_shown());

  // A second close request while the prompt is up leaves Quit waiting.
  auto& again = frame([](ui::Frame& f) { f.close_requested = true; });
  EXPECT_TRUE(again.requests.cancel_close);
  EXPECT_TRUE(is_quit(app->pending_file_action));

  // Clicking outside and Escape do nothing.
  gui.pointer(ImVec2(5, 500), false);
  frame();
  gui.pointer(ImVec2(5, 500), true);
  frame();
  gui.pointer(ImVec2(5, 500), false);
  frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Escape), true, false, {}); });
  frame();
  EXPECT_TRUE(prompt_shown());
  EXPECT_TRUE(app->pending_file_action);

  click_bottom_button("###save_prompt", "Don't Save");
  EXPECT_FALSE(app->pending_file_action);
  EXPECT_TRUE(app->close_now);
  auto& next = frame();
  EXPECT_TRUE(next.requests.close);
  EXPECT_FALSE(prompt_shown());
}

// The window behind the prompt is dimmed with black at alpha 100 without
// waiting for input: the frames it takes come by themselves.
TEST_F(DriverTest, ThePromptDimsTheWindowWithoutFurtherInput) {
  auto dimmed = [] {
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; d && i < d->CmdListsCount; ++i)
      for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
        if (v.col == IM_COL32(0, 0, 0, 100)) return true;
    return false;
  };
  edit();
  bool more = frame([](ui::Frame& f) { f.close_requested = true; }).requests.repaint;
  ASSERT_TRUE(prompt_shown());
  for (int i = 0; i < 60 && more; ++i) more = frame().requests.repaint;
  EXPECT_TRUE(dimmed());
}

TEST_F(DriverTest, CancelInThePromptKeepsEverything) {
  edit();
  frame([](ui::Frame& f) { f.close_requested = true; });
  const Document before = clone_document(app->document);
  click_bottom_button("###save_prompt", "Cancel");
  EXPECT_FALSE(app->pending_file_action);
  EXPECT_FALSE(app->close_now);
  EXPECT_TRUE(document_eq(app->document, before));
  frame();
  EXPECT_FALSE(prompt_shown());
  EXPECT_FALSE(gui.last().requests.close);
}

TEST_F(DriverTest, SaveInThePromptSavesThenQuits) {
  test::TempDir dir;
  edit();
  frame([](ui::Frame& f) { f.close_requested = true; });
  dialogs->answers.push_back(dir / "model");  // Save As of the untitled document
  click_bottom_button("###save_prompt", "Save");
  ASSERT_EQ(dialogs->saved.size(), 1u);
  EXPECT_EQ(dialogs->saved[0].file_name, "Untitled.kvx");
  EXPECT_TRUE(fs::exists(dir / "model.kvx"));
  EXPECT_TRUE(app->close_now);
}

TEST_F(DriverTest, SaveWithACancelledDialogDropsTheQuit) {
  edit();
  frame([](ui::Frame& f) { f.close_requested = true; });
  click_bottom_button("###save_prompt", "Save");  // the dialog answers with a cancel
  EXPECT_EQ(dialogs->saved.size(), 1u);
  EXPECT_FALSE(app->pending_file_action);
  EXPECT_FALSE(app->close_now);
  frame();
  EXPECT_FALSE(prompt_shown());
}

TEST_F(DriverTest, CloseNowClosesWithoutAskingEvenWithUnsavedChanges) {
  edit();
  app->close_now = true;
  auto& f = frame([](ui::Frame& f) { f.close_requested = true; });
  EXPECT_FALSE(f.requests.cancel_close);
  EXPECT_TRUE(f.requests.close);
  EXPECT_FALSE(app->pending_file_action);
}

// ---- Dropped files ----

TEST(ProjectFileName, ExtensionRule) {
  const std::pair<const char*, bool> cases[] = {
      {"/p/model.kvx", true},   {"/p/MODEL.KVX", true},  {"/p/Model.KvX", true}, {"/p/a..kvx", true},
      {"/p/.kvx", false},       {"/p/model.kvxx", false}, {"/p/model.kv", false}, {"/p/model.kvx.bak", false},
      {"/p/model", false},      {"/p/..", false},        {"/p/kvx/", false},     {"", false},
      {"/p/notes.txt", false},
  };
  for (const auto& [path, expect] : cases) EXPECT_EQ(is_project_file_name(path), expect) << path;
}

class DroppedFilesTest : public DriverTest {
 protected:
  test::TempDir dir;
  fs::path project(const std::string& name) {
    Document d = default_scene();
    d.nodes.front().name = name;
    fs::path p = dir / name;
    EXPECT_TRUE(save_project(p, d).ok());
    return p;
  }
  void drop(std::vector<fs::path> files) {
    frame([&](ui::Frame& f) { f.dropped_files = std::move(files); });
  }
};

TEST_F(DroppedFilesTest, TheFirstProjectFileOpensOthersAreIgnored) {
  const fs::path upper = project("First.KVX"), second = project("second.kvx");
  std::ofstream(dir / "notes.txt") << "text";
  drop({dir / "notes.txt", upper, second});
  EXPECT_EQ(app->project_path, upper);
  EXPECT_EQ(app->document.nodes.front().name, "First.KVX");
}

TEST_F(DroppedFilesTest, NoProjectFileDoesNothing) {
  std::ofstream(dir / "notes.txt") << "text";
  std::ofstream(dir / ".kvx") << "{}";
  drop({dir / "notes.txt", dir / ".kvx"});
  EXPECT_FALSE(app->project_path);
  EXPECT_FALSE(app->status);
}

TEST_F(DroppedFilesTest, WithUnsavedChangesTheOpenWaitsBehindThePrompt) {
  const fs::path p = project("dropped.kvx");
  edit();
  drop({p});
  ASSERT_TRUE(app->pending_file_action);
  auto* open = std::get_if<FileAction::Open>(&app->pending_file_action->v);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, p);
  EXPECT_FALSE(app->project_path);
  EXPECT_TRUE(prompt_shown());
  click_bottom_button("###save_prompt", "Don't Save");
  EXPECT_EQ(app->project_path, p);
}

// ---- Undo step ----

TEST_F(DriverTest, ADragOverManyFramesBecomesOneUndoStepAfterRelease) {
  frame();
  ASSERT_TRUE(app->history.undo.empty());
  gui.pointer(ImVec2(800, 500), true);
  frame();  // the press: whatever was changed before it would be a step of its own
  for (int i = 0; i < 12; ++i) {
    edit(std::to_string(i));  // a slider writing a new value every frame
    frame();
    EXPECT_TRUE(app->history.undo.empty()) << "committed while the button was held, frame " << i;
  }
  gui.pointer(ImVec2(800, 500), false);
  frame();
  EXPECT_EQ(app->history.undo.size(), 1u);
  EXPECT_TRUE(document_eq(app->history.current, app->document));
  frame();
  EXPECT_EQ(app->history.undo.size(), 1u);
}

// ---- What the viewport traces ----

// The renderer traces again when the program's generation, the uniform block
// or the surface grids differ from those of the picture it keeps.
bool traces_again(const ViewportCallback& kept, const ViewportCallback& next) {
  const auto grids = [](const ViewportCallback& c) {
    return c.surface_grids ? *c.surface_grids : std::vector<SurfaceGridGpu>{};
  };
  const auto a = grids(kept), b = grids(next);
  return kept.program_generation != next.program_generation ||
         std::memcmp(&kept.uniforms, &next.uniforms, sizeof(Uniforms)) != 0 || a.size() != b.size() ||
         (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SurfaceGridGpu)) != 0);
}

// A name, a lock or an opened branch is no geometry: the program, its
// generation and the picture stay, where a changed dimension traces anew.
TEST_F(DriverTest, RenamingLockingAndOpeningABranchNeitherUploadsNorTraces) {
  frame();
  const ViewRect rect{{260, 60}, {1020, 800}};
  const ViewportCallback kept = viewport_callback(*app, rect, 1.0f);
  const uint64_t generation = app->program_generation;
  const auto program = app->program;
  const auto code = app->gpu_code;
  const NodeId id = app->document.nodes.front().id;

  edit("x");  // the name field writes each keystroke into the node
  frame();
  app->actions.push_back(Action{Action::ToggleLocked{id}});
  frame();
  app->actions.push_back(Action{Action::ToggleExpanded{id}});
  frame();
  ASSERT_TRUE(app->document.nodes.front().locked);
  ASSERT_FALSE(app->document.nodes.front().expanded);
  EXPECT_EQ(app->program_generation, generation);
  EXPECT_EQ(app->program, program);
  EXPECT_EQ(app->gpu_code, code);
  EXPECT_FALSE(traces_again(kept, viewport_callback(*app, rect, 1.0f)));
  EXPECT_TRUE(document_eq(*app->last_compiled, app->document));  // no compile again next frame

  // A dimension is geometry: the dome's radius.
  auto* dome = app->document.nodes.front().children()->at(1).as<NodeKind::Primitive>();
  ASSERT_TRUE(dome && std::holds_alternative<Shape::Sphere>(dome->shape.v));
  std::get<Shape::Sphere>(dome->shape.v).radius += 0.5f;
  frame();
  EXPECT_EQ(app->program_generation, generation + 1);
  EXPECT_NE(app->gpu_code, code);
  EXPECT_TRUE(traces_again(kept, viewport_callback(*app, rect, 1.0f)));
}

// ---- Autosave ----

class AutosaveTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    std::error_code ec;
    fs::remove(file(), ec);  // the Documents folder is shared by the tests of a run
    start_app();             // which then finds no untitled autosave of another test
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(file(), ec);
  }
  fs::path file() { return *autosave_path(*app); }
  void wait(seconds s) { clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(s)); }
};

TEST_F(AutosaveTest, AnUnchangedDocumentIsNeverWritten) {
  for (int i = 0; i < 3; ++i) {
    wait(seconds(100));
    frame();
  }
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(AutosaveTest, AChangedDocumentAtMostOnceEvery90Seconds) {
  ASSERT_EQ(file(), *documents_dir() / "Kestrova" / "Autosave" / "Untitled.autosave.kvx");
  edit();
  wait(seconds(89));
  frame();
  EXPECT_FALSE(fs::exists(file())) << "written before 90 s";
  wait(seconds(1));
  frame();
  ASSERT_TRUE(fs::exists(file()));  // its folders were created
  auto loaded = load_project(file());
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(document_eq(*loaded, app->document));

  // Unchanged since that autosave: not written again.
  fs::remove(file());
  wait(seconds(90));
  frame();
  EXPECT_FALSE(fs::exists(file()));

  // The interval restarted at that check, although nothing was written.
  edit("?");
  wait(seconds(60));
  frame();
  EXPECT_FALSE(fs::exists(file()));
  wait(seconds(30));
  frame();
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(AutosaveTest, AFailedWriteIsSilentAndRetried) {
  test::TempDir dir;
  const fs::path blocker = dir / "not-a-folder";
  std::ofstream(blocker) << "x";
  app->project_path = blocker / "model.kvx";  // its folder cannot exist
  edit();
  wait(seconds(90));
  frame();
  EXPECT_FALSE(app->last_autosaved);
  EXPECT_FALSE(app->status);
  fs::remove(blocker);
  wait(seconds(90));
  frame();
  EXPECT_TRUE(app->last_autosaved);
  EXPECT_TRUE(fs::exists(blocker / "model.autosave.kvx"));
}

// The shell's loop as it runs with nobody at the keyboard: it sleeps as long
// as its schedule lets it, no input ends the sleep, and it draws a frame only
// when one is due. A frame takes FRAME on the test's clock.
class IdleShell {
 public:
  static constexpr std::chrono::milliseconds FRAME{1500};  // a software renderer's slow frame

  IdleShell(test::FakeClock& clock, std::function<ui::Frame&()> frame)
      : clock_(clock), frame_(std::move(frame)), schedule_(clock.t, seconds(30)) {}

  // Input arrived: the frames it makes due are drawn.
  void input() {
    schedule_.input_arrived();
    while (schedule_.frame_due(clock_.t)) draw();
  }
  // Left alone until `until`, or until `done` holds after a frame; answers
  // the frames drawn meanwhile.
  int idle(TimePoint until, const std::function<bool()>& done = [] { return false; }) {
    int frames = 0;
    while (clock_.t < until) {
      clock_.t += schedule_.idle_wait(clock_.t);
      if (!schedule_.frame_due(clock_.t)) {
        if (schedule_.save_due(clock_.t)) schedule_.saved(clock_.t);
        continue;
      }
      draw();
      ++frames;
      if (done()) break;
    }
    return frames;
  }

 private:
  test::FakeClock& clock_;
  std::function<ui::Frame&()> frame_;
  ui::FrameSchedule schedule_;

  void draw() {
    schedule_.frame_begins();
    ui::Frame& f = frame_();
    clock_.t += FRAME;
    schedule_.frame_ended(f.requests, !f.input.empty(), clock_.t);
  }
};

// An edit left alone, with no input at all after it, is autosaved within the
// interval and a frame: the shell's idle wait ends when the autosave falls
// due, as it does for the settings' save. Once it is written, idling draws
// nothing.
TEST_F(AutosaveTest, AnEditLeftIdleIsWrittenWithinTheIntervalAndAFrame) {
  IdleShell shell(clock, [this]() -> ui::Frame& { return frame(); });
  shell.input();  // the program starts
  // A check finds nothing to write and starts the interval again just
  // before the edit, so the edit waits nearly the whole interval.
  wait(AUTOSAVE_INTERVAL);
  shell.input();
  edit();
  const TimePoint edited = clock.t;
  shell.input();
  ASSERT_FALSE(fs::exists(file()));

  shell.idle(edited + std::chrono::minutes(10), [this] { return fs::exists(file()); });
  ASSERT_TRUE(fs::exists(file())) << "not written in ten idle minutes";
  EXPECT_LE(clock.t - edited, AUTOSAVE_INTERVAL + IdleShell::FRAME);
  auto loaded = load_project(file());
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(document_eq(*loaded, app->document));

  EXPECT_EQ(shell.idle(clock.t + std::chrono::minutes(10)), 0) << "frames drawn with nothing to do";
}

// A run that did not end left the only copy of an edit in the project's
// autosave. The program starts again, the project is opened from the recent
// list, and an edit is left alone for the autosave interval: the autosave of
// the run before is still there, and the status line names it.
TEST_F(AutosaveTest, AnAutosaveLeftByARunThatDidNotEndIsNotWrittenOver) {
  test::TempDir dir;
  const fs::path project = dir / "controller.kvx";
  const fs::path autosave = dir / "controller.autosave.kvx";
  ASSERT_TRUE(save_project(project, app->document).ok());
  fs::last_write_time(project, fs::last_write_time(project) - std::chrono::minutes(5));  // saved a while ago
  // The frames of the clicks through File → Open Recent, then its command.
  const auto open_recent = [&] {
    IdleShell(clock, [this]() -> ui::Frame& { return frame(); }).input();
    request_file_action(*app, {FileAction::Open{project}});
  };
  // An edit made now is left alone until the first autosave check after it.
  const auto leave_alone = [&] {
    const TimePoint edited = clock.t;
    IdleShell shell(clock, [this]() -> ui::Frame& { return frame(); });
    shell.input();
    shell.idle(edited + std::chrono::minutes(10), [&] { return app->last_autosave_check > edited; });
    ASSERT_GT(app->last_autosave_check, edited) << "no autosave check in ten idle minutes";
  };

  open_recent();
  app->document.nodes.front().children()->front().visible = false;  // hidden: the title gets its marker
  ASSERT_NO_FATAL_FAILURE(leave_alone());
  ASSERT_TRUE(fs::exists(autosave));
  const Document left = *load_project(autosave);
  ASSERT_FALSE(left.nodes.front().children()->front().visible);
  const auto left_at = fs::last_write_time(autosave);

  // Killed: nothing of that run runs again, so nothing more of it is written.
  start_app();
  open_recent();
  edit();
  ASSERT_NO_FATAL_FAILURE(leave_alone());
  EXPECT_EQ(fs::last_write_time(autosave), left_at) << "the autosave of the run before was written over";
  auto kept = load_project(autosave);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(document_eq(*kept, left));
  const StatusLine line = status_line(*app, clock.t);
  EXPECT_EQ(line.source, StatusSource::Message);
  EXPECT_NE(line.text.find(autosave.string()), std::string_view::npos) << line.text;
  // The check comes after the status bar was drawn: the next frame, at once, shows its message.
  EXPECT_TRUE(gui.last().requests.repaint);
}

// The program starts with the untitled document: an untitled autosave that
// another run left is kept, and named from the first frame on.
TEST_F(AutosaveTest, AStartKeepsAnUntitledAutosaveLeftBehind) {
  fs::create_directories(file().parent_path());
  std::ofstream(file()) << "left";
  start_app();
  frame();
  const StatusLine line = status_line(*app, clock.t);
  EXPECT_NE(line.text.find(file().string()), std::string_view::npos) << line.text;
  edit();
  wait(AUTOSAVE_INTERVAL);
  frame();
  std::ifstream in(file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "left");
}

// ---- Title ----

TEST_F(DriverTest, TitleShowsTheNameAndTheUnsavedMarkerAndIsSentOnlyWhenItChanges) {
  auto& first = frame();
  ASSERT_TRUE(first.requests.title);
  EXPECT_EQ(*first.requests.title, "Untitled — Kestrova");
  EXPECT_FALSE(frame().requests.title);
  edit();
  auto& changed = frame();
  ASSERT_TRUE(changed.requests.title);
  EXPECT_EQ(*changed.requests.title, "Untitled • — Kestrova");
  app->project_path = fs::path("/some/folder/Bracket.kvx");
  app->saved_document = clone_document(app->document);
  auto& saved = frame();
  ASSERT_TRUE(saved.requests.title);
  EXPECT_EQ(*saved.requests.title, "Bracket.kvx — Kestrova");
}

// ---- Windows ----

struct WindowCase {
  const char* title;
  bool App::*show;
  ImGuiWindowFlags flags;  // of resizing, collapsing and title bar
  float width;             // 0: fitted to the content
};

const WindowCase WINDOWS[] = {
    {"Export Mesh", &App::show_export, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse, 450.0f},
    {"Environment & Fog", &App::show_environment, ImGuiWindowFlags_NoResize, 340.0f},
    {"Options", &App::show_options, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse, 380.0f},
    {"Controls", &App::show_controls, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse, 0.0f},
    {"About Kestrova", &App::show_about, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse, 0.0f},
};

TEST_F(DriverTest, EveryWindowOpensWithItsTitleFlagsAndWidth) {
  for (const auto& c : WINDOWS) app.get()->*c.show = true;
  frame();
  frame();
  constexpr ImGuiWindowFlags kShape =
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoTitleBar;
  for (const auto& c : WINDOWS) {
    ImGuiWindow* w = test::HeadlessGui::window(c.title);
    ASSERT_NE(w, nullptr) << c.title;
    EXPECT_TRUE(w->Active) << c.title;
    EXPECT_EQ(w->Flags & kShape, c.flags) << c.title;
    if (c.width > 0) {
      EXPECT_EQ(w->Size.x, c.width) << c.title;
    }
  }

  app->show_about = false;
  frame();
  EXPECT_FALSE(test::HeadlessGui::window("About Kestrova")->Active);
}

TEST_F(DriverTest, AWindowsCloseButtonClearsItsFlag) {
  for (const auto& c : WINDOWS) {
    app.get()->*c.show = true;
    click_close_button(c.title);
    EXPECT_FALSE(app.get()->*c.show) << c.title;
    frame();
    EXPECT_FALSE(test::HeadlessGui::window(c.title)->Active) << c.title;
  }
}

}  // namespace
}  // namespace kvx
