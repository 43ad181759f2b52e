// Test main: every test run gets its own HOME and XDG folders, so no test ever
// touches the user's files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include <tbb/global_control.h>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/kvx-test-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 2;
  fs::path root(dir);
  for (const char* sub : {"home", "config", "data", "home/Documents"}) fs::create_directories(root / sub);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (root / "home/Documents").c_str(), 1);
  unsetenv("KVX_SCREENSHOT");
  // A display test run by scripts/test in parallel gets a virtual display of
  // its own from ctest ("id:d<number>,slots:1"); otherwise $DISPLAY stays.
  if (const char* group = getenv("CTEST_RESOURCE_GROUP_0_DISPLAY")) {
    const std::string g(group);
    if (g.rfind("id:d", 0) == 0) setenv("DISPLAY", (":" + g.substr(4, g.find(',') - 4)).c_str(), 1);
  }
#ifdef KVX_TEST_DATA
  // The system font folder is $WINDIR/Fonts: fixture fonts make text fields the same everywhere.
  setenv("WINDIR", KVX_TEST_DATA "/media", 1);
#endif
  // The suite runs twice as many tests at once as there are cores: each
  // test's worker threads would only take turns with the other tests', and
  // workers waiting for work spin on a core another test could use.
  // scripts/test sets how many one test may use; a test that makes its own
  // arena gets no more than that either.
  std::optional<tbb::global_control> threads;
  if (const char* n = getenv("KVX_TEST_THREADS"); n && atoi(n) > 0)
    threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(atoi(n)));
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
