// The update manifest reader's memory: this binary's operator new counts the
// bytes alive and their peak, so a reader that keeps what it skips shows.
// Its own executable, so no other test pays for the hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "support/counted_new.h"
#include "updater/manifest.h"

namespace kvx {
namespace {

using test::peak_bytes_of;

// 10 MiB of unknown values of every kind, nested up to 100 levels, around
// the fields a manifest needs.
std::string ten_mib_manifest() {
  std::string junk;
  int i = 0;
  while (junk.size() < (10u << 20) - (1u << 20)) {
    junk += fmt::format(R"("k{}":{{"a":[1,2.5,-3,true,null,"{}"],"b":)", i++, std::string(40, 'x'));
    for (int d = 0; d < 50; ++d) junk += R"([{"c":)";
    junk += "0";
    for (int d = 0; d < 50; ++d) junk += "}]";
    junk += "},";
  }
  junk += R"("long":")" + std::string(1u << 20, 'y') + "\",";
  return R"({"version":"0.2.0",)" + junk + R"("devlog":[{"version":"0.2.0","date":"d","notes":["n"],"x":[[[]]]}]})";
}

TEST(ManifestMemory, UnknownValuesAreSkippedNotKept) {
  const std::string text = ten_mib_manifest();
  ASSERT_GE(text.size(), 10u << 20);
  Result<UpdateManifest> m = err(std::string());
  const int64_t peak = peak_bytes_of([&] { m = read_manifest(text); });
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "0.2.0");
  ASSERT_EQ(m->devlog.size(), 1u);
  EXPECT_EQ(m->devlog[0].notes, std::vector<std::string>{"n"});
  RecordProperty("peak_bytes", std::to_string(peak));
  std::printf("peak while reading %zu bytes: %lld bytes\n", text.size(), static_cast<long long>(peak));
  EXPECT_LT(peak, 100 << 20);
  EXPECT_LT(peak, static_cast<int64_t>(text.size()));  // the longest skipped text, not the whole
}

// Devlogs far past their bounds: 616,803 one-note entries (9.9 MB) and 3.5
// million empty notes (10 MiB). What stays held is the bounded devlog; the
// peak while reading is that and the reader's own state, not the body's size.
TEST(ManifestMemory, ADevlogPastItsBoundsIsCountedNotKept) {
  std::string entries = R"({"version":"0.2.0","devlog":[)";
  for (size_t i = 0; i < 616803; ++i) entries += i ? R"(,["1","",["n"]])" : R"(["1","",["n"]])";
  entries += "]}";
  std::string notes = R"({"version":"0.2.0","devlog":[["1","",[)";
  for (size_t i = 0; i < 3500000; ++i) notes += i ? R"(,"")" : R"("")";
  notes += "]]]}";
  struct Case {
    const char* what;
    const std::string& text;
    size_t more_entries, more_notes;
  } const cases[] = {{"616,803 entries", entries, 616803 - MAX_DEVLOG_ENTRIES, 0},
                     {"3.5 million notes", notes, 0, 3500000 - MAX_DEVLOG_NOTES}};
  for (const Case& c : cases) {
    Result<UpdateManifest> m = err(std::string());
    const int64_t before = test::live_bytes();
    const int64_t peak = peak_bytes_of([&] { m = read_manifest(c.text); });
    const int64_t held = test::live_bytes() - before;
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->more_entries, c.more_entries) << c.what;
    EXPECT_EQ(m->devlog.front().more_notes, c.more_notes) << c.what;
    std::printf("%s (%zu bytes): peak %lld bytes, held %lld bytes\n", c.what, c.text.size(),
                static_cast<long long>(peak), static_cast<long long>(held));
    EXPECT_LT(held, 1 << 20) << c.what;
    EXPECT_LT(peak, 2 << 20) << c.what;
  }
}

}  // namespace
}  // namespace kvx
