/*
 * Checks KeyValueStore, which keeps named text entries in one file, and the settings load and save
 * built on it. set changes entries in memory and only flush writes them; flush creates missing
 * folders and leaves nothing but the target file, and a failed flush keeps the previous file. open
 * gives an empty store when the file is missing, damaged or a folder. load_settings and
 * save_settings use the "app" entry: loading falls back to defaults on any problem, and saving
 * keeps the last good text when the settings cannot be written.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "base/safe_write.h"
#include "settings/settings.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

TEST(KeyValueStore, FlushAndReopenKeepsEveryKey) {
  test::TempDir dir;
  fs::path file = dir / "sub/settings.ron";
  KeyValueStore store(file);
  // Values with quotes, a newline and non-ASCII text check that the file format stores any string.
  store.set("app", "(grid:false,update_url:\"a\\\"b\")");
  store.set("window", "line\nbreak \xE2\x80\x8B");
  ASSERT_TRUE(store.flush().ok());
  // The sub folder was created by flush, and no temporary file is left beside the result.
  EXPECT_EQ(test::entries(file.parent_path()), std::vector<std::string>{"settings.ron"});
  KeyValueStore back = KeyValueStore::open(file);
  EXPECT_EQ(back.get("app"), store.get("app"));
  EXPECT_EQ(back.get("window"), store.get("window"));
  EXPECT_FALSE(back.get("other").has_value());
}

TEST(KeyValueStore, DamagedOrMissingFileGivesAnEmptyStore) {
  test::TempDir dir;
  EXPECT_FALSE(KeyValueStore::open(dir / "none.ron").get("app"));
  // The text stops before the closing brace, so the whole file is discarded and not partly read.
  std::ofstream(dir / "bad.ron") << "{\"app\": \"(grid:false)\"";  // unterminated
  KeyValueStore bad = KeyValueStore::open(dir / "bad.ron");
  EXPECT_FALSE(bad.get("app"));
  fs::create_directories(dir / "folder.ron");
  EXPECT_FALSE(KeyValueStore::open(dir / "folder.ron").get("app"));
}

TEST(KeyValueStore, FailedFlushLeavesTheOldFile) {
  test::TempDir dir;
  fs::path file = dir / "s.ron";
  KeyValueStore store(file);
  store.set("app", "()");
  ASSERT_TRUE(store.flush().ok());
  store.set("app", "(grid:false)");
  {
    // While the limit object is alive, writing the longer text fails; it is scoped so that later
    // file operations run without it.
    test::FileSizeLimit limit(8);
    EXPECT_FALSE(store.flush().ok());
  }
  EXPECT_EQ(KeyValueStore::open(file).get("app"), "()");
  // No partly written or temporary file is left behind.
  EXPECT_EQ(test::entries(dir.path), std::vector<std::string>{"s.ron"});
}

TEST(KeyValueStore, FileLocations) {
  auto f = default_store_file();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->parent_path(), fs::path(getenv("XDG_CONFIG_HOME")) / "kestrova");
  // As with the report path, only the last extension is replaced, here by .ron.
  EXPECT_EQ(screenshot_store_file("/runs/frame"), fs::path("/runs/frame.ron"));
  EXPECT_EQ(screenshot_store_file("/runs/frame.b.png"), fs::path("/runs/frame.b.ron"));
}

TEST(SettingsStorage, LoadFallsBackToDefaultsSilently) {
  // A null store, a store without the entry and an empty entry all give the defaults.
  EXPECT_TRUE(load_settings(nullptr).grid);
  KeyValueStore store;
  EXPECT_TRUE(load_settings(&store).grid);
  store.set("app", "");
  EXPECT_TRUE(load_settings(&store).grid);
  store.set("app", "(grid:false,grid_snap:true,grid_snap:true)");
  Settings s = load_settings(&store);
  // The repeated key fails the whole read, so grid:false from the same text is not applied either.
  EXPECT_TRUE(s.grid);
  EXPECT_FALSE(s.grid_snap);
  // The damaged text stays until the next save replaces it.
  EXPECT_EQ(store.get("app"), "(grid:false,grid_snap:true,grid_snap:true)");
  store.set("app", "(grid:false)");
  EXPECT_FALSE(load_settings(&store).grid);
}

TEST(SettingsStorage, SaveWritesTheFullRecordOrKeepsTheLastGoodText) {
  KeyValueStore store;
  store.set("window", "geometry");
  Settings s;
  s.grid_size = 2.5f;
  // The full record is written, not only the fields that differ from the defaults.
  save_settings(store, s);
  ASSERT_TRUE(store.get("app"));
  EXPECT_EQ(*store.get("app"), *write_settings(s));
  EXPECT_EQ(load_settings(&store).grid_size, 2.5f);
  std::string good = *store.get("app");
  s.recent = {std::string("/bad\xfe.kvx")};
  save_settings(store, s);
  // A path that is not UTF-8 makes write_settings fail, so the previous "app" text stays, and the
  // other entries are never touched.
  EXPECT_EQ(store.get("app"), good);
  EXPECT_EQ(store.get("window"), "geometry");
}

}  // namespace
}  // namespace kvx
