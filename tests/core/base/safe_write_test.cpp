#include "base/safe_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string text(const fs::path& p) { return read_file(p, 1 << 20).value(); }
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(SafeWrite, UserFilesWithTemporaryLikeNamesAreNeverTouched) {
  test::TempDir dir;
  put(dir / "model.stl.tmp", "mine");
  put(dir / ".model.stl.tmp", "mine too");
  ASSERT_TRUE(write_file_atomic(dir / "model.stl", "new").ok());
  ASSERT_TRUE(write_file_atomic(dir / "model.stl", "newer").ok());
  EXPECT_EQ(text(dir / "model.stl"), "newer");
  EXPECT_EQ(text(dir / "model.stl.tmp"), "mine");
  EXPECT_EQ(text(dir / ".model.stl.tmp"), "mine too");
  EXPECT_EQ(test::entries(dir.path), (Names{".model.stl.tmp", "model.stl", "model.stl.tmp"}));
}

TEST(SafeWrite, ReplacingKeepsThePermissionBits) {
  test::TempDir dir;
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(write_file_atomic(dir / "new.kvx", "a").ok());
  EXPECT_EQ(mode_of(dir / "new.kvx"), 0644u);  // a new file: 0666 less the umask
  for (unsigned mode : {0600u, 0640u, 0755u, 0444u}) {
    SCOPED_TRACE(mode);
    put(dir / "kept", "old");
    ASSERT_EQ(::chmod((dir / "kept").c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomic(dir / "kept", "new").ok());
    EXPECT_EQ(text(dir / "kept"), "new");
    EXPECT_EQ(mode_of(dir / "kept"), mode);
    fs::remove(dir / "kept");
  }
  ::umask(old_mask);
}

TEST(SafeWrite, SymbolicLinksStayAndTheFileTheyNameIsReplaced) {
  test::TempDir dir;
  fs::create_directories(dir / "real");
  put(dir / "real/scene.kvx", "old");
  ASSERT_EQ(::chmod((dir / "real/scene.kvx").c_str(), 0600), 0);
  fs::create_symlink("real/scene.kvx", dir / "link.kvx");    // relative
  fs::create_symlink(dir / "link.kvx", dir / "chain.kvx");   // a link to a link
  ASSERT_TRUE(write_file_atomic(dir / "link.kvx", "one").ok());
  ASSERT_TRUE(write_file_atomic(dir / "chain.kvx", "two").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.kvx"));
  EXPECT_TRUE(fs::is_symlink(dir / "chain.kvx"));
  EXPECT_EQ(text(dir / "real/scene.kvx"), "two");
  EXPECT_EQ(mode_of(dir / "real/scene.kvx"), 0600u);
  EXPECT_EQ(test::entries(dir / "real"), (Names{"scene.kvx"}));
  // A link to a file not there yet creates that file.
  fs::create_symlink("real/later.kvx", dir / "dangling.kvx");
  ASSERT_TRUE(write_file_atomic(dir / "dangling.kvx", "born").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.kvx"));
  EXPECT_EQ(text(dir / "real/later.kvx"), "born");
  // A loop of links is an error, and nothing is written.
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  Status loop = write_file_atomic(dir / "loop-a", "x");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(test::entries(dir.path), (Names{"chain.kvx", "dangling.kvx", "link.kvx", "loop-a", "loop-b", "real"}));
}

TEST(SafeWrite, EveryFailureRemovesOurTemporaryAndKeepsTheTarget) {
  test::TempDir dir;
  // The rename fails: a folder stands where the file goes.
  fs::create_directories(dir / "folder.png");
  Status s = write_file_atomic(dir / "folder.png", std::string(90000, 'p'));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Is a directory (os error 21)");
  // Writing fails midway.
  put(dir / "store.ron", "precious");
  {
    test::FileSizeLimit limit(64);
    s = write_file_atomic(dir / "store.ron", std::string(1000, 's'));
  }
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "File too large (os error 27)");
  EXPECT_EQ(text(dir / "store.ron"), "precious");
  // A replacement dropped without its commit.
  {
    auto r = FileReplacement::open(dir / "store.ron");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->temp_path().parent_path(), dir.path);
    EXPECT_TRUE(fs::exists(r->temp_path()));
  }
  EXPECT_EQ(test::entries(dir.path), (Names{"folder.png", "store.ron"}));
  EXPECT_TRUE(fs::is_empty(dir / "folder.png"));
  // A missing folder fails before anything exists.
  s = write_file_atomic(dir / "none" / "x.kvx", "x");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
}

// A save past the process's file-size limit, in a child process (the limit
// and the signal's disposition belong to the whole process). Answers how the
// child ended and the error text it got.
struct LimitedSave {
  int status = 0;
  std::string message;
};

LimitedSave save_past_file_size_limit(const fs::path& target, bool ignore_signal) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_DFL);  // as a program starts, whatever ran the tests
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    if (ignore_signal) ignore_file_size_signal();
    Status s = write_file_atomic(target, std::string(1000, 'n'));
    const std::string m = s.ok() ? "saved" : s.error();
    (void)!::write(fds[1], m.data(), m.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  LimitedSave out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.message.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, &out.status, 0);
  return out;
}

TEST(SafeWrite, PastTheFileSizeLimitTheWriteFailsAndCleansUp) {
  test::TempDir dir;
  put(dir / "scene.kvx", "old");
  // As the program starts: the signal ignored, the write fails like any other.
  LimitedSave saved = save_past_file_size_limit(dir / "scene.kvx", true);
  ASSERT_TRUE(WIFEXITED(saved.status) && WEXITSTATUS(saved.status) == 0) << saved.status;
  EXPECT_EQ(saved.message, "File too large (os error 27)");
  EXPECT_EQ(text(dir / "scene.kvx"), "old");
  EXPECT_EQ(test::entries(dir.path), (Names{"scene.kvx"}));
  // Without it the signal ends the process midway and leaves the temporary.
  saved = save_past_file_size_limit(dir / "scene.kvx", false);
  ASSERT_TRUE(WIFSIGNALED(saved.status)) << saved.status;
  EXPECT_EQ(WTERMSIG(saved.status), SIGXFSZ);
  EXPECT_EQ(saved.message, "");
  EXPECT_EQ(text(dir / "scene.kvx"), "old");
  EXPECT_EQ(test::entries(dir.path).size(), 2u);
}

TEST(SafeWrite, LongNamesStillGetATemporary) {
  test::TempDir dir;
  const std::string name(250, 'n');
  ASSERT_TRUE(write_file_atomic(dir / name, "long").ok());
  EXPECT_EQ(text(dir / name), "long");
  EXPECT_EQ(test::entries(dir.path), (Names{name}));
}

TEST(ReadFile, SizeCapHoldsForFilesThatEndExactlyThereAndForGrowingOnes) {
  test::TempDir dir;
  {
    std::ofstream f(dir / "ten", std::ios::binary);
    f << "0123456789";
  }
  auto exact = read_file(dir / "ten", 10);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(*exact, "0123456789");
  auto over = read_file(dir / "ten", 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "File too large (os error 27)");
  // A file whose size is not known up front (it reports 0 bytes, like a file
  // that grows while it is read) is not cut off silently at the cap.
  auto status = read_file("/proc/self/status", 16);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "File too large (os error 27)");
  auto whole = read_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(whole.ok());
  EXPECT_NE(whole->find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace kvx
