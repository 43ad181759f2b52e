// Settings through the key-value store file across runs, as the shell keeps it:
// App::save into the store, the store written to disk, the next start reads it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "settings/settings.h"
#include "shell/app.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// The store is a local, so s.store points at it only while App::create runs.
App start_with(const fs::path& store_file) {
  KeyValueStore store = KeyValueStore::open(store_file);
  AppStart s;
  s.store = &store;
  return App::create(std::move(s));
}

// What the shell does at its save interval and at exit.
void shell_save(App& app, const fs::path& store_file) {
  // Each save reopens the file, so it starts from whatever the disk holds; the ASSERT on flush
  // ends only this helper, not the test.
  KeyValueStore store = KeyValueStore::open(store_file);
  app.save(store);
  ASSERT_TRUE(store.flush().ok());
}

// A fresh temporary folder per test, so the first start finds no store file.
class SettingsRestartTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Nothing in the fixture creates the kestrova folder, so the first save's flush has to succeed
  // there without it.
  fs::path file() { return dir / "kestrova" / "app.ron"; }
  // Clears the variables even when an ASSERT ends a test before its own unsetenv calls.
  void TearDown() override {
    unsetenv("KVX_SCREENSHOT");
    unsetenv("KVX_SHADOWS");
  }
};

TEST_F(SettingsRestartTest, AChangedGridSizeSurvivesARestart) {
  App first = start_with(file());
  EXPECT_EQ(first.settings.grid_size, 5.0f);
  first.settings.grid_size = 2.5f;
  // A non-ASCII path, to check it comes back unchanged.
  first.settings.recent = {"/home/ü/model.kvx"};
  shell_save(first, file());
  App second = start_with(file());
  EXPECT_EQ(second.settings.grid_size, 2.5f);
  EXPECT_EQ(second.settings.recent, first.settings.recent);
}

TEST_F(SettingsRestartTest, ADamagedStoreStartsWithDefaultsAndIsRewrittenWellFormed) {
  {
    KeyValueStore store = KeyValueStore::open(file());
    // A record cut off mid-field, which read_settings cannot parse.
    store.set("app", "(grid_size:2.0,camera:(yaw:");  // cut off mid-record
    ASSERT_TRUE(store.flush().ok());
  }
  App app = start_with(file());
  EXPECT_EQ(app.settings.grid_size, Settings{}.grid_size);
  shell_save(app, file());
  auto text = KeyValueStore::open(file()).get("app");
  ASSERT_TRUE(text);
  auto back = read_settings(*text);
  ASSERT_TRUE(back.ok()) << *text;
  // 5.0 is the default the first test sees, now written out well formed.
  EXPECT_EQ(back->grid_size, 5.0f);
}

TEST_F(SettingsRestartTest, AScreenshotRunWithShadowsOffLeavesTheStoredValueAlone) {
  App normal = start_with(file());
  ASSERT_TRUE(normal.settings.shadows);
  shell_save(normal, file());
  // The stored text after a normal run, to compare against after the screenshot run.
  const auto before = KeyValueStore::open(file()).get("app");

  setenv("KVX_SCREENSHOT", (dir / "shot.png").c_str(), 1);
  setenv("KVX_SHADOWS", "0", 1);
  App shot = start_with(file());
  EXPECT_FALSE(shot.settings.shadows);
  shell_save(shot, file());
  unsetenv("KVX_SCREENSHOT");
  unsetenv("KVX_SHADOWS");

  // The forced-off shadows never reach the store: the record is the same as before.
  EXPECT_EQ(KeyValueStore::open(file()).get("app"), before);
  App later = start_with(file());
  EXPECT_TRUE(later.settings.shadows);
}

}  // namespace
}  // namespace kvx
