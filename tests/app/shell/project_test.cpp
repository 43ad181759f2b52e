/*
 * Tests how the shell handles projects: new, open, save and save-as, the unsaved-changes prompt,
 * the recent list, autosave paths and autosaves left by another run. The fixture starts each test
 * on the default scene, recorded as saved and with empty history. Because of that, one call to
 * edit() is enough to make the document unsaved. Actions run through perform_file_action,
 * request_file_action, answer_save_prompt or App methods, using scripted dialogs, a temporary
 * folder and the fixture's clock.
 */
#include <stdlib.h>

#include <fstream>

#include "io/project.h"
#include "scene/equality.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace kvx::test {
namespace {

namespace fs = std::filesystem;

class ProjectTest : public ShellTest {
 protected:
  TempDir dir;
  // Uses the starting document as both the saved copy and the history base, so nothing is unsaved
  // and undo is empty.
  void SetUp() override {
    ShellTest::SetUp();
    app.document = default_scene();
    app.saved_document = clone_document(app.document);
    app.history.clear(app.document);
  }
  // Renaming the first top-level node is enough to make the document differ from saved_document.
  void edit() { app.document.nodes[0].name = "Edited"; }
};

// New empties the document and restarts ids at 1. It clears the path, selection, placement and
// undo history and resets the camera, but keeps other settings such as grid_size.
TEST_F(ProjectTest, NewResetsDocumentHistoryAndCamera) {
  edit();
  app.history.commit(app.document);
  app.selection = 1;
  app.placing = PlaceTarget{PlaceTarget::Part{"knob"}};
  app.project_path = dir / "a.kvx";
  app.settings.camera.yaw = 2;
  app.settings.camera.target = {5, 5, 5};
  app.settings.grid_size = 9;
  perform_file_action(app, {FileAction::New{}});
  EXPECT_TRUE(app.document.nodes.empty());
  EXPECT_EQ(app.document.next_id, 1u);
  EXPECT_TRUE(document_eq(app.saved_document, app.document));
  EXPECT_FALSE(app.project_path || app.selection || app.placing);
  EXPECT_TRUE(app.history.undo.empty());
  EXPECT_EQ(app.settings.camera.yaw, Camera{}.yaw);
  EXPECT_EQ(app.settings.camera.target, Camera{}.target);
  EXPECT_EQ(app.settings.grid_size, 9.0f);
  EXPECT_EQ(status_text(), "New project");
  app.history.undo_step(app.document);
  EXPECT_TRUE(app.document.nodes.empty());
}

// Quit closes at once only while nothing is unsaved. After an edit, the action waits in
// pending_file_action for the prompt's answer. Cancel, or a save whose dialog is cancelled, clears
// it without running it.
TEST_F(ProjectTest, GuardRunsAtOnceOnlyWithoutUnsavedChanges) {
  request_file_action(app, {FileAction::Quit{}});
  EXPECT_TRUE(app.close_now);
  app.close_now = false;
  edit();
  request_file_action(app, {FileAction::Quit{}});
  EXPECT_FALSE(app.close_now);
  ASSERT_TRUE(app.pending_file_action);
  answer_save_prompt(app, SaveChoice::Cancel);
  EXPECT_FALSE(app.pending_file_action);
  EXPECT_FALSE(app.close_now);

  request_file_action(app, {FileAction::New{}});
  answer_save_prompt(app, SaveChoice::Save);  // the save dialog is cancelled: no New
  EXPECT_FALSE(app.document.nodes.empty());
  EXPECT_FALSE(app.pending_file_action);

  request_file_action(app, {FileAction::New{}});
  // The answer has no extension: the file appears as saved.kvx, and New then runs.
  dialogs->answers = {dir / "saved"};
  answer_save_prompt(app, SaveChoice::Save);
  EXPECT_TRUE(fs::exists(dir / "saved.kvx"));
  EXPECT_TRUE(app.document.nodes.empty());

  // The new node makes the document unsaved again, so Quit waits for the prompt; DontSave then
  // closes without saving.
  app.document.nodes.push_back(prim(app.document, "n"));
  request_file_action(app, {FileAction::Quit{}});
  answer_save_prompt(app, SaveChoice::DontSave);
  EXPECT_TRUE(app.close_now);
}

TEST_F(ProjectTest, RecentListOrderAndLimit) {
  push_recent(app, "/p/A.kvx");
  push_recent(app, "/p/B.kvx");
  push_recent(app, "/p//A.kvx");  // the same file spelled with a doubled separator
  EXPECT_EQ(app.settings.recent, (std::vector<fs::path>{"/p//A.kvx", "/p/B.kvx"}));
  push_recent(app, "/p/./B.kvx");  // and with a "." element
  EXPECT_EQ(app.settings.recent, (std::vector<fs::path>{"/p/./B.kvx", "/p//A.kvx"}));
  push_recent(app, "./rel.kvx");  // a leading "." is part of a relative name
  push_recent(app, "rel.kvx");
  // rel.kvx and ./rel.kvx stay as separate entries, next to the two /p entries.
  EXPECT_EQ(app.settings.recent.size(), 4u);
  app.settings.recent.clear();
  push_recent(app, "/p/A.kvx");
  push_recent(app, "/p/B.kvx");
  // Eleven pushes against a limit of eight: f8 ends at the front and f1 at the back, while A, B
  // and f0 drop off.
  for (int i = 0; i < 9; ++i) push_recent(app, "/p/f" + std::to_string(i) + ".kvx");
  ASSERT_EQ(app.settings.recent.size(), 8u);
  EXPECT_EQ(app.settings.recent.front(), fs::path("/p/f8.kvx"));
  EXPECT_EQ(app.settings.recent.back(), fs::path("/p/f1.kvx"));
  push_recent(app, "/p/a.kvx");  // case matters
  push_recent(app, "/p/A.kvx");
  EXPECT_EQ(app.settings.recent[0], fs::path("/p/A.kvx"));
  EXPECT_EQ(app.settings.recent[1], fs::path("/p/a.kvx"));
  // A name that is not UTF-8 text stays out, so the settings still save.
  push_recent(app, std::string("/p/bad\xff.kvx"));
  EXPECT_EQ(app.settings.recent[0], fs::path("/p/A.kvx"));
  EXPECT_TRUE(write_settings(app.settings).ok());
}

TEST_F(ProjectTest, AutosavePaths) {
  // The untitled autosave lives under the folder named by XDG_DOCUMENTS_DIR, which this line
  // expects to be set.
  EXPECT_EQ(autosave_path(app), fs::path(getenv("XDG_DOCUMENTS_DIR")) / "Kestrova/Autosave/Untitled.autosave.kvx");
  struct Case {
    const char* project;
    std::optional<fs::path> autosave;
  } cases[] = {
      {"/d/p/box.kvx", fs::path("/d/p/box.autosave.kvx")},
      {"/d/work/gear.b.kvx", fs::path("/d/work/gear.b.autosave.kvx")},
      {"/d/work/noext", fs::path("/d/work/noext.autosave.kvx")},
      {"/d/work/", std::nullopt},
  };
  // Only the last extension is swapped, so gear.b.kvx becomes gear.b.autosave.kvx. A name without
  // an extension gains the suffix. A path ending in a separator has no file name and so has no
  // autosave.
  for (const auto& c : cases) {
    app.project_path = fs::path(c.project);
    EXPECT_EQ(autosave_path(app), c.autosave) << c.project;
  }
  app.project_path.reset();
  const char* docs = getenv("XDG_DOCUMENTS_DIR");
  // Both values are copied before unsetting, so they can be set back for the tests that follow.
  std::string saved_docs = docs ? docs : "", saved_home = getenv("HOME");
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("HOME");
  EXPECT_FALSE(autosave_path(app));
  setenv("XDG_DOCUMENTS_DIR", saved_docs.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

// Saving an untitled document asks for a path, proposing Untitled.kvx with no start folder. A
// cancel returns false and sets no status.
TEST_F(ProjectTest, SaveAsProposesANameAndAddsTheExtension) {
  EXPECT_FALSE(app.save_document());  // untitled: the dialog, cancelled
  ASSERT_EQ(dialogs->saved.size(), 1u);
  EXPECT_EQ(dialogs->saved[0].file_name, "Untitled.kvx");
  EXPECT_EQ(dialogs->saved[0].filter.name, "Kestrova project");
  EXPECT_EQ(dialogs->saved[0].filter.extensions, std::vector<std::string>{"kvx"});
  EXPECT_FALSE(dialogs->saved[0].start_folder);
  EXPECT_FALSE(app.status);

  edit();
  // model gains .kvx. The save records the path, marks the document saved and puts the file first
  // in the recent list.
  dialogs->answers = {dir / "model"};
  EXPECT_TRUE(app.save_document());
  EXPECT_EQ(app.project_path, dir / "model.kvx");
  EXPECT_TRUE(document_eq(app.saved_document, app.document));
  EXPECT_EQ(app.settings.recent.front(), dir / "model.kvx");
  EXPECT_EQ(status_text(), "Saved " + (dir / "model.kvx").string());

  edit();
  app.document.nodes[0].name = "Again";
  EXPECT_TRUE(app.save_document());  // no dialog now
  // There are still two dialogs, the cancelled one and the one answered model: a save with a known
  // path writes straight to it.
  EXPECT_EQ(dialogs->saved.size(), 2u);
  EXPECT_EQ(load_project(dir / "model.kvx")->nodes[0].name, "Again");

  dialogs->answers = {dir / "model.obj"};
  EXPECT_TRUE(app.save_document_as());
  // Save As proposes the current file name, starting in its folder, and an answer ending in .obj
  // keeps that extension.
  EXPECT_EQ(dialogs->saved.back().file_name, "model.kvx");
  EXPECT_EQ(dialogs->saved.back().start_folder, dir.path);
  EXPECT_TRUE(fs::exists(dir / "model.obj"));
}

// kvx is added only when std::filesystem finds no extension. The trailing dot of b. counts as one.
// The leading dot of .hidden and the name .. do not, and a dot in a folder name is ignored.
TEST_F(ProjectTest, ExtensionRule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a/b", "/a/b.kvx"},   {"/a/b.obj", "/a/b.obj"}, {"/a/.hidden", "/a/.hidden.kvx"},
               {"/a/b.", "/a/b."},     {"/a/..", "/a/...kvx"},   {"/a.d/b", "/a.d/b.kvx"}};
  for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.in, "kvx"), fs::path(c.out)) << c.in;
}

// A successful write deletes the autosave named after the target and leaves other autosaves alone.
// A failed write reports an error and leaves the project path and the unsaved state as they were.
TEST_F(ProjectTest, WriteRemovesTheAutosaveAndFailureChangesNothing) {
  fs::path target = dir / "box.kvx";
  std::ofstream(dir / "box.autosave.kvx") << "old";
  std::ofstream(dir / "other.autosave.kvx") << "keep";
  ASSERT_TRUE(app.write_document(target));
  EXPECT_FALSE(fs::exists(dir / "box.autosave.kvx"));
  EXPECT_TRUE(fs::exists(dir / "other.autosave.kvx"));

  edit();
  EXPECT_FALSE(app.write_document(dir / "no/such/folder/x.kvx"));
  EXPECT_TRUE(status_text().starts_with("Could not save: ")) << status_text();
  EXPECT_TRUE(status_is_error());
  EXPECT_EQ(app.project_path, target);
  EXPECT_FALSE(document_eq(app.saved_document, app.document));
}

// After a write and an edit, the title shows the unsaved marker. A Save As into a missing folder
// must then fail without changing the path, the marker or the recent list.
TEST_F(ProjectTest, AFailedSaveAsKeepsTheProjectAndTheMarker) {
  fs::path target = dir / "box.kvx";
  ASSERT_TRUE(app.write_document(target));
  edit();
  EXPECT_EQ(window_title_text(app), "box.kvx • — Kestrova");
  dialogs->answers = {dir / "missing" / "other"};
  EXPECT_FALSE(app.save_document_as());
  EXPECT_EQ(status_text().rfind("Could not save: ", 0), 0u) << status_text();
  EXPECT_EQ(app.project_path, target);
  EXPECT_EQ(window_title_text(app), "box.kvx • — Kestrova");
  EXPECT_EQ(app.settings.recent, std::vector<fs::path>{target});
}

// Saving an untitled document removes the stale autosave beside the new file, not the untitled one
// in the documents folder.
TEST_F(ProjectTest, SavingAnUntitledDocumentKeepsTheUntitledAutosave) {
  const fs::path untitled = *autosave_path(app);
  fs::create_directories(untitled.parent_path());
  std::ofstream(untitled) << "autosaved";
  std::ofstream(dir / "model.autosave.kvx") << "stale";
  dialogs->answers = {dir / "model"};
  ASSERT_TRUE(app.save_document());
  EXPECT_TRUE(fs::exists(untitled));  // the one looked for is beside the new file
  EXPECT_FALSE(fs::exists(dir / "model.autosave.kvx"));
  fs::remove(untitled);
}

// ---- An autosave that a run which did not end left behind ----

std::string kept_text(const fs::path& autosave, const char* why) {
  // Builds the status shown when a leftover autosave is kept; why gives the reason.
  return "Autosave kept: " + autosave.string() + " is " + why +
         " and is not written over until you save or open a project";
}

// Opening a project looks beside it: an autosave this run did not write is
// kept and named unless it is older than the project.
TEST_F(ProjectTest, OpeningKeepsAnAutosaveNoOlderThanTheProjectThatThisRunDidNotWrite) {
  const fs::path project = dir / "grip.kvx", autosave = dir / "grip.autosave.kvx";
  ASSERT_TRUE(save_project(project, app.document).ok());
  const fs::file_time_type saved_at = fs::last_write_time(project);
  // Each case sets the autosave's time relative to the project's, and says whether this run listed
  // the file in autosaves_written. Equal times count as not older. A file this run wrote is not
  // kept even when it is newer.
  const struct {
    const char* what;
    std::optional<fs::file_time_type::duration> age;  // of the autosave after the project; none: no autosave
    bool written_by_this_run;
    bool kept;
  } cases[] = {
      {"none", std::nullopt, false, false},
      {"newer", std::chrono::minutes(1), false, true},
      {"as old", fs::file_time_type::duration::zero(), false, true},
      {"older", -std::chrono::minutes(1), false, false},
      {"newer, written by this run", std::chrono::minutes(1), true, false},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Uses the error_code form, so that having no autosave to remove is not an error.
    fs::remove(autosave, ec);
    app.autosaves_written.clear();
    if (c.age) {
      std::ofstream(autosave) << "left";
      // Times are set from the project's write time, which makes the newer, equal and older cases
      // exact.
      fs::last_write_time(autosave, saved_at + *c.age);
    }
    if (c.written_by_this_run) app.autosaves_written.push_back(autosave);
    perform_file_action(app, {FileAction::Open{project}});
    EXPECT_EQ(app.kept_autosave, c.kept ? std::optional(autosave) : std::nullopt) << c.what;
    EXPECT_EQ(status_text(), c.kept ? kept_text(autosave, "newer than the project") : "Opened " + project.string())
        << c.what;
  }
  // A folder of that name is no autosave to keep.
  fs::remove(autosave);
  fs::create_directory(autosave);
  perform_file_action(app, {FileAction::Open{project}});
  EXPECT_FALSE(app.kept_autosave);
}

// While it is kept the autosave check writes nothing over it and says so;
// once the user saves or opens a project the autosave writes as before.
TEST_F(ProjectTest, AKeptAutosaveIsWrittenOverOnlyAfterASaveOrAnOpen) {
  const fs::path project = dir / "grip.kvx", autosave = dir / "grip.autosave.kvx";
  const fs::path other = dir / "dial.kvx";
  ASSERT_TRUE(save_project(project, app.document).ok());
  ASSERT_TRUE(save_project(other, app.document).ok());
  // Changes the document and moves the fake clock a full AUTOSAVE_INTERVAL ahead, so the autosave
  // check is due.
  auto check_after_an_edit = [&](const char* name) {
    app.document.nodes[0].name = name;
    clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(AUTOSAVE_INTERVAL));
    autosave_check(app);
  };
  auto content = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // This file is written after the project was saved, so it is not older, and opening keeps it.
  std::ofstream(autosave) << "left";
  perform_file_action(app, {FileAction::Open{project}});
  ASSERT_EQ(app.kept_autosave, autosave);
  for (const char* name : {"first", "second"}) {
    check_after_an_edit(name);
    EXPECT_EQ(content(autosave), "left");
    EXPECT_EQ(status_text(), "Not autosaved: " + autosave.string() + " is kept until you save or open a project");
    EXPECT_FALSE(app.last_autosaved);
  }

  // Opening another project lets the autosave write again: that project's.
  perform_file_action(app, {FileAction::Open{other}});
  EXPECT_FALSE(app.kept_autosave);
  check_after_an_edit("in the other");
  // The other project's autosave is written beside it, while the kept file is still untouched.
  EXPECT_EQ(load_project(dir / "dial.autosave.kvx")->nodes[0].name, "in the other");
  EXPECT_EQ(content(autosave), "left");

  // Opened again, it is kept again. A save removes it, as any save removes
  // the autosave, and the next edit is autosaved.
  perform_file_action(app, {FileAction::Open{project}});
  EXPECT_EQ(app.kept_autosave, autosave);
  // A save removes the kept autosave and clears kept_autosave, so the next check writes the
  // autosave again.
  ASSERT_TRUE(app.save_document());
  EXPECT_FALSE(app.kept_autosave);
  EXPECT_FALSE(fs::exists(autosave));
  check_after_an_edit("after the save");
  EXPECT_EQ(load_project(autosave)->nodes[0].name, "after the save");
}

// The untitled document has no file to compare with: every untitled autosave
// this run did not write is kept when the document is made new.
TEST_F(ProjectTest, ANewDocumentKeepsAnUntitledAutosaveOfAnotherRun) {
  const fs::path untitled = *autosave_path(app);
  fs::create_directories(untitled.parent_path());
  std::ofstream(untitled) << "left";
  perform_file_action(app, {FileAction::New{}});
  EXPECT_EQ(app.kept_autosave, untitled);
  EXPECT_EQ(status_text(), kept_text(untitled, "from an earlier run"));

  // One this run wrote itself holds no edit of another run.
  app.kept_autosave.reset();
  app.document.nodes.push_back(prim(app.document, "mine"));
  // One interval back makes the check due without moving the clock.
  app.last_autosave_check = clock.t - AUTOSAVE_INTERVAL;
  autosave_check(app);
  ASSERT_EQ(load_project(untitled)->nodes[0].name, "mine");
  // This run has now written the file itself, so New keeps nothing and shows the plain status.
  perform_file_action(app, {FileAction::New{}});
  EXPECT_FALSE(app.kept_autosave);
  EXPECT_EQ(status_text(), "New project");
  fs::remove(untitled);
}

// An empty scene has no box to frame. The target goes to the origin, distance and yaw stay, and
// the title shows no marker.
TEST_F(ProjectTest, OpeningAnEmptySceneAimsAtTheOriginAndKeepsTheDistance) {
  ASSERT_TRUE(save_project(dir / "empty.kvx", Document{}).ok());
  app.settings.camera.target = {5, 6, 7};
  app.settings.camera.distance = 321;
  app.settings.camera.yaw = 0.5f;
  app.open_document(dir / "empty.kvx");
  EXPECT_TRUE(app.document.nodes.empty());
  EXPECT_EQ(app.settings.camera.target, glm::vec3(0));
  EXPECT_EQ(app.settings.camera.distance, 321.0f);
  EXPECT_EQ(app.settings.camera.yaw, 0.5f);
  EXPECT_EQ(window_title_text(app), "empty.kvx — Kestrova");
}

// A file of another format is rejected, leaving the document, history, recent list, unsaved state
// and path unchanged.
TEST_F(ProjectTest, OpenFailureKeepsEverything) {
  edit();
  app.history.commit(app.document);
  std::ofstream(dir / "bad.kvx") << "{\"format\": \"other\"}";
  perform_file_action(app, {FileAction::Open{dir / "bad.kvx"}});
  EXPECT_EQ(status_text(), "Could not open " + (dir / "bad.kvx").string() + ": not a Kestrova project file");
  EXPECT_TRUE(status_is_error());
  EXPECT_EQ(app.document.nodes[0].name, "Edited");
  EXPECT_EQ(app.history.undo.size(), 1u);
  EXPECT_TRUE(app.settings.recent.empty());
  EXPECT_FALSE(document_eq(app.saved_document, app.document));  // still unsaved
  EXPECT_FALSE(app.project_path);

  perform_file_action(app, {FileAction::Open{}});  // dialog cancelled: nothing
  ASSERT_EQ(dialogs->opened.size(), 1u);
  EXPECT_EQ(dialogs->opened[0].filter.name, "Kestrova project");
  EXPECT_FALSE(dialogs->opened[0].start_folder);
  // Once there is a project path, the open dialog starts in its folder.
  app.project_path = dir / "x.kvx";
  perform_file_action(app, {FileAction::Open{}});
  EXPECT_EQ(dialogs->opened[1].start_folder, dir.path);
}

// While a screenshot path is set, saving stores nothing under the app key. Without one, the
// settings are stored and load back with the grid size.
TEST_F(ProjectTest, SaveHookWritesSettingsExceptInScreenshotRuns) {
  KeyValueStore store;
  app.settings.grid_size = 3;
  app.screenshot_path = dir / "shot.png";
  app.save(store);
  EXPECT_FALSE(store.get("app"));
  app.screenshot_path.reset();
  app.save(store);
  EXPECT_EQ(load_settings(&store).grid_size, 3.0f);
}

}  // namespace
}  // namespace kvx::test
