#include <stdlib.h>

#include <fstream>

#include "io/project.h"
#include "scene/equality.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace kvx::test {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class Env {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() {
    for (auto& [k, v] : saved_) {
      if (v) setenv(k.c_str(), v->c_str(), 1);
      else unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(AppCreate, StartsOnTheCompiledStartupDocument) {
  KeyValueStore store;
  store.set("app", "(grid_size:2.5,show_welcome:false)");
  auto dialogs = std::make_shared<FakeDialogs>();
  App app = App::create({&store, std::nullopt, dialogs, {}});
  EXPECT_TRUE(document_eq(app.document, default_scene()));
  EXPECT_TRUE(document_eq(app.saved_document, app.document));
  EXPECT_TRUE(document_eq(app.history.current, app.document));
  EXPECT_TRUE(app.history.undo.empty());
  EXPECT_EQ(app.history.limit, 256u);
  EXPECT_EQ(app.program_generation, 1u);
  ASSERT_TRUE(app.last_compiled);
  EXPECT_FALSE(app.compile_error);
  EXPECT_EQ(app.settings.grid_size, 2.5f);
  EXPECT_FALSE(app.show_news);
  EXPECT_FALSE(app.status);
  EXPECT_FALSE(app.selection);
  EXPECT_EQ(app.left_tab, LeftTab::Scene);
  EXPECT_EQ(app.dialogs, dialogs);
  // A damaged stored text gives the defaults and no message.
  store.set("app", "(grid_size:2.5");
  App fresh = App::create({&store, std::nullopt, nullptr, {}});
  EXPECT_EQ(fresh.settings.grid_size, 5.0f);
  EXPECT_TRUE(fresh.show_news);
}

TEST(AppCreate, CommandLineProject) {
  TempDir dir;
  Document doc;
  doc.nodes.push_back(prim(doc, "only"));
  ASSERT_TRUE(save_project(dir / "p.kvx", doc).ok());

  App opened = App::create({nullptr, dir / "p.kvx", nullptr, {}});
  EXPECT_EQ(opened.document.nodes[0].name, "only");
  EXPECT_EQ(opened.project_path, dir / "p.kvx");
  EXPECT_TRUE(document_eq(opened.saved_document, opened.document));
  EXPECT_EQ(opened.settings.recent.front(), dir / "p.kvx");

  // A path that cannot be opened says so as File → Open does, with the same text.
  App missing = App::create({nullptr, dir / "none.kvx", nullptr, {}});
  EXPECT_TRUE(document_eq(missing.document, default_scene()));
  EXPECT_FALSE(missing.project_path);
  ASSERT_TRUE(missing.status);
  EXPECT_TRUE(missing.status->is_error);
  App by_menu = App::create({nullptr, std::nullopt, nullptr, {}});
  perform_file_action(by_menu, FileAction{FileAction::Open{dir / "none.kvx"}});
  ASSERT_TRUE(by_menu.status);
  EXPECT_EQ(missing.status->text, by_menu.status->text);
  EXPECT_TRUE(missing.status->text.starts_with("Could not open " + (dir / "none.kvx").string() + ": "))
      << missing.status->text;
  // Its first save offers that name in that folder, and saves there.
  auto dialogs = std::make_shared<FakeDialogs>();
  dialogs->answers.push_back(dir / "none.kvx");
  missing.dialogs = dialogs;
  ASSERT_TRUE(missing.save_document());
  ASSERT_EQ(dialogs->saved.size(), 1u);
  EXPECT_EQ(dialogs->saved[0].file_name, "none.kvx");
  EXPECT_EQ(dialogs->saved[0].start_folder, std::optional<fs::path>(dir.path));
  EXPECT_EQ(missing.project_path, dir / "none.kvx");
  EXPECT_TRUE(fs::exists(dir / "none.kvx"));
  // A New document is untitled again.
  App renewed = App::create({nullptr, dir / "other.kvx", nullptr, {}});
  renewed.dialogs = dialogs;
  perform_file_action(renewed, FileAction{FileAction::New{}});
  EXPECT_FALSE(renewed.save_document());
  ASSERT_EQ(dialogs->saved.size(), 2u);
  EXPECT_EQ(dialogs->saved[1].file_name, "Untitled.kvx");

  // A relative path is taken from the folder the program was started in, and
  // kept whole, so the recent list finds the file from anywhere.
  const fs::path relative = fs::relative(dir / "p.kvx");
  ASSERT_TRUE(relative.is_relative()) << relative;
  App by_relative = App::create({nullptr, relative, nullptr, {}});
  EXPECT_EQ(by_relative.document.nodes[0].name, "only");
  ASSERT_TRUE(by_relative.project_path);
  EXPECT_TRUE(by_relative.project_path->is_absolute()) << *by_relative.project_path;
  EXPECT_TRUE(fs::equivalent(*by_relative.project_path, dir / "p.kvx"));
  EXPECT_EQ(by_relative.settings.recent.front(), *by_relative.project_path);

  App folder = App::create({nullptr, dir.path, nullptr, {}});
  EXPECT_TRUE(document_eq(folder.document, default_scene()));
  ASSERT_TRUE(folder.status);
  EXPECT_TRUE(folder.status->is_error);
  EXPECT_TRUE(folder.status->text.starts_with("Could not open ")) << folder.status->text;
  // A file that is there but not a project is not offered to be written over.
  std::ofstream(dir / "bad.kvx") << "not a project";
  App bad = App::create({nullptr, dir / "bad.kvx", nullptr, {}});
  bad.dialogs = dialogs;
  EXPECT_FALSE(bad.save_document());
  ASSERT_EQ(dialogs->saved.size(), 3u);
  EXPECT_EQ(dialogs->saved[2].file_name, "Untitled.kvx");
}

TEST(AppCreate, ScreenshotRunStartsFromDefaultSettings) {
  Env env;
  TempDir dir;
  KeyValueStore store;
  store.set("app", "(shadows:false,grid_size:9,recent:[\"/x.kvx\"])");
  env.set("KVX_SCREENSHOT", (dir / "shot.png").c_str());
  env.set("KVX_SHADOWS", nullptr);
  env.set("KVX_AO", "0");
  env.set("KVX_SHOW_SPLASH", nullptr);
  App app = App::create({&store, std::nullopt, nullptr, {}});
  EXPECT_EQ(app.screenshot_path, dir / "shot.png");
  EXPECT_TRUE(app.settings.shadows);
  EXPECT_FALSE(app.settings.ao);
  EXPECT_EQ(app.settings.grid_size, 5.0f);
  EXPECT_TRUE(app.settings.recent.empty());
  EXPECT_FALSE(app.show_news);
  EXPECT_EQ(app.selection, 1u);  // the first child of the start-up group
  app.save(store);
  EXPECT_EQ(load_settings(&store).grid_size, 9.0f);  // nothing of the run was stored

  env.set("KVX_SHOW_SPLASH", "1");
  env.set("KVX_SHADOWS", "0");
  App splash = App::create({&store, std::nullopt, nullptr, {}});
  EXPECT_TRUE(splash.show_news);
  EXPECT_FALSE(splash.settings.shadows);
  env.set("KVX_SCREENSHOT", nullptr);
  env.set("KVX_SHOW_SPLASH", " 1");
  store.set("app", "(show_welcome:false)");
  EXPECT_FALSE(App::create({&store, std::nullopt, nullptr, {}}).show_news);
}

}  // namespace
}  // namespace kvx::test
