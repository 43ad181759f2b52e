// Download and install against a local HTTPS server: the signature check, the
// archive's refusals, the failures of each step, and whole installs whose
// apply script swaps a test executable once its program has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/driver/driver_fixture.h"
#include "app/updater/test_server.h"
#include "updater/signature.h"
#include "updater/updater.h"

extern char** environ;

namespace kvx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Answer;
using test::ZipEntry;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A process that stands for the running program until it is ended.
struct StandIn {
  pid_t pid = 0;
  StandIn() {
    char sleep[] = "sleep", secs[] = "60";
    char* argv[] = {sleep, secs, nullptr};
    EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  void end() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }
  ~StandIn() { end(); }
};

// The new program: a real executable for this machine that notes it was
// started; `mark` makes copies with different bytes (an ELF file runs with
// bytes after its end).
std::string new_program(const std::string& mark = "") { return read_text(KVX_UPDATE_NEW_PROGRAM) + mark; }

std::span<const uint8_t> bytes(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The statement the publisher signs, and its signature.
std::string statement(const std::string& version, const std::string& file, const std::string& body) {
  auto s = update_statement(version, file, sha256(bytes(body)));
  EXPECT_TRUE(s.ok());
  return s.ok() ? *s : std::string();
}

TEST(Signature, OnlyThePublishersSignatureOfTheseBytesPasses) {
  test::SigningKey publisher, other;
  const std::string data = "program bytes";
  EXPECT_TRUE(verify_signature(publisher.public_base64(), bytes(data), bytes(publisher.sign(data))).ok());
  EXPECT_EQ(verify_signature(publisher.public_base64(), bytes(data + "!"), bytes(publisher.sign(data))).error(),
            "the signature does not match the download");
  EXPECT_FALSE(verify_signature(publisher.public_base64(), bytes(data), bytes(other.sign(data))).ok());
  EXPECT_FALSE(verify_signature(publisher.public_base64(), bytes(data), bytes(publisher.sign(data).substr(1))).ok());
  EXPECT_EQ(verify_signature("not base64", bytes(data), bytes(publisher.sign(data))).error(),
            "the update public key is not valid");
  EXPECT_FALSE(verify_signature("AAAA", bytes(data), bytes(publisher.sign(data))).ok());
  // The built-in key is a valid key; a setting replaces it, blanks aside.
  EXPECT_EQ(decode_base64(builtin_update_public_key())->size(), 32u);
  EXPECT_EQ(update_public_key(" \n"), builtin_update_public_key());
  EXPECT_EQ(update_public_key(" k= "), "k=");
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aA=="), "h");
  EXPECT_FALSE(decode_base64("a=b="));
  EXPECT_FALSE(decode_base64("aGk"));
}

TEST(Signature, TheStatementNamesProductVersionFileAndDigest) {
  EXPECT_EQ(*update_statement("0.2.0", "kestrova-0.2.0.zip", sha256(bytes("abc"))),
            "Kestrova update\n"
            "product: Kestrova\n"
            "version: 0.2.0\n"
            "file: kestrova-0.2.0.zip\n"
            "sha256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
  // Nothing that could make two releases read alike.
  for (auto [version, file] : {std::pair{"0.2.0\nfile: x", "k"}, std::pair{"0.2.0", "k\r"}, std::pair{"", "k"},
                               std::pair{"0.2.0", ""}, std::pair{"0.2\x7f", "k"}})
    EXPECT_FALSE(update_statement(version, file, Sha256{}).ok()) << version << " " << file;
  struct Name {
    const char* url;
    const char* file;
  };
  for (const Name& n : {Name{"https://h/r/kestrova-0.2.zip", "kestrova-0.2.zip"}, Name{"https://h/download?v=2#x", "download"},
                        Name{"https://h/a%20b", "a%20b"}, Name{"https://h/r/", ""}, Name{"k.zip", "k.zip"}})
    EXPECT_EQ(download_file_name(n.url), n.file) << n.url;
}

TEST(UpdateArchive, EntriesThatReachOutsideOrLinkAreRefused) {
  struct Case {
    std::vector<ZipEntry> entries;
    const char* error;
  };
  const Case cases[] = {
      {{{ZipEntry::Kind::File, "../evil", "x"}}, "leaves the archive's folder"},
      {{{ZipEntry::Kind::File, "a/../../evil", "x"}}, "leaves the archive's folder"},
      {{{ZipEntry::Kind::File, "/tmp/evil", "x"}}, "absolute path"},
      {{{ZipEntry::Kind::Symlink, "link", "/etc"}}, "is a link"},
      {{{ZipEntry::Kind::Symlink, "d", ".."}, {ZipEntry::Kind::File, "d/evil", "x"}}, "is a link"},
      {{{ZipEntry::Kind::File, "a", "1"}, {ZipEntry::Kind::File, "a", "2"}}, "File exists"},
      {{{ZipEntry::Kind::File, "1", ""}, {ZipEntry::Kind::File, "2", ""}, {ZipEntry::Kind::File, "3", ""}},
       "more than 2 entries"},
      {{{ZipEntry::Kind::File, "big", std::string(2000, 'x')}}, "more than 1000 bytes"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string zip = test::make_zip(c.entries);
    Status s = unpack_zip(std::span(reinterpret_cast<const uint8_t*>(zip.data()), zip.size()), dir / "out/in",
                          UnpackLimits{2, 1000});
    ASSERT_FALSE(s.ok()) << c.error;
    EXPECT_TRUE(s.error().starts_with("Failed to extract update archive: ")) << s.error();
    EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
    EXPECT_EQ(test::entries(dir / "out"), std::vector<std::string>{"in"}) << c.error;
    EXPECT_FALSE(fs::exists("/tmp/evil"));
  }
  const std::string junk = "not a zip";
  EXPECT_FALSE(unpack_zip(std::span(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()), "/tmp/kvx-none").ok());
}

TEST(UpdateArchive, FoldersAndFilesUnpackAndTheExecutableIsFoundByName) {
  test::TempDir dir;
  const std::string zip = test::make_zip({
      {ZipEntry::Kind::Folder, "Kestrova-0.2/", "", 0755},
      {ZipEntry::Kind::File, "Kestrova-0.2/./README", "read me"},
      {ZipEntry::Kind::File, "Kestrova-0.2/kestrova.exe", "not it"},
      {ZipEntry::Kind::File, "Kestrova-0.2/bin/kestrova", "the program", 0755},
      {ZipEntry::Kind::File, "Kestrova-0.2/bin/kestrova-old", "not it either"},
  });
  ASSERT_TRUE(unpack_zip(std::span(reinterpret_cast<const uint8_t*>(zip.data()), zip.size()), dir.path).ok());
  EXPECT_EQ(read_text(dir / "Kestrova-0.2/README"), "read me");
  auto found = find_executable(dir.path, "kestrova");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, dir / "Kestrova-0.2/bin/kestrova");
  EXPECT_TRUE(fs::status(*found).permissions() == fs::perms(0755));
  EXPECT_TRUE(fs::status(dir / "Kestrova-0.2/README").permissions() == fs::perms(0644));

  EXPECT_EQ(find_executable(dir / "Kestrova-0.2/bin", "Kestrova").error(), "No Kestrova found in update archive");
  write_text(dir / "kestrova", "another");
  EXPECT_EQ(find_executable(dir.path, "kestrova").error(), "More than one kestrova found in update archive");
}

TEST(UpdateArchive, TheKindIsTakenFromTheBytes) {
  const std::string elf = new_program();
  auto with = [&](size_t at, std::initializer_list<uint8_t> v) {
    std::string e = elf;
    for (uint8_t b : v) e[at++] = static_cast<char>(b);
    return e;
  };
  struct Case {
    std::string head;
    DownloadKind kind;
    bool native;
  };
  const Case cases[] = {
      {elf, DownloadKind::Executable, true},
      {test::make_zip({{ZipEntry::Kind::File, "kestrova", elf}}), DownloadKind::Archive, false},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), DownloadKind::Archive, false},  // an empty archive
      {"#!/bin/sh\necho hi\n", DownloadKind::Other, false},
      {"", DownloadKind::Other, false},
      {elf.substr(0, 12), DownloadKind::Executable, false},     // cut short
      {with(18, {0, 0}), DownloadKind::Executable, false},        // no machine
      {with(4, {1}), DownloadKind::Executable, false},            // 32-bit
      {with(5, {2}), DownloadKind::Executable, false},            // big-endian
      {with(16, {1, 0}), DownloadKind::Executable, false},        // an object file
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(download_kind(bytes(cases[i].head)), cases[i].kind) << i;
    EXPECT_EQ(is_native_executable(bytes(cases[i].head)), cases[i].native) << i;
  }
}

class InstallTest : public ::testing::Test {
 protected:
  test::HttpsServer server;
  test::SigningKey publisher;
  test::TempDir dir;
  fs::path program = dir / "kestrova";

  void SetUp() override { write_text(program, "old program"); }

  // Serves `body` at `path` with the signature (by `signer`) of its statement
  // for `version` under `signed_name` (the path's file name when empty).
  void publish(const std::string& path, const std::string& body, const std::string& version = "0.2.0",
               const std::string& signed_name = "", const test::SigningKey* signer = nullptr) {
    server.answer(path, Answer{200, body});
    const std::string name = signed_name.empty() ? download_file_name(path) : signed_name;
    server.answer(path + ".sig", Answer{200, (signer ? *signer : publisher).sign(statement(version, name, body))});
  }

  // The program file as it is now stands for the program of a window started now.
  InstallOptions options(pid_t pid = ::getpid(), const std::atomic<bool>* cancel = nullptr) {
    InstallOptions o;
    auto target = program_file(program, pid);
    EXPECT_TRUE(target.ok()) << target.error();
    if (target) o.target = *target;
    o.public_key = publisher.public_base64();
    o.ca_file = server.ca_file();
    o.cancel = cancel;
    return o;
  }

  Status install(const std::string& path, const std::string& version = "0.2.0", pid_t pid = ::getpid()) {
    return install_update(version, server.url(path), options(pid));
  }

  // The one private folder of a pending install.
  fs::path staging_folder() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir.path))
      if (e.path().filename().string().starts_with("_update_staging.")) found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
  }
};

TEST_F(InstallTest, EachFailingStepRemovesItsOwnFolderAndStartsNoScript) {
  test::SigningKey stranger;
  const std::string program_zip = test::make_zip({{ZipEntry::Kind::File, "kestrova", new_program()}});
  publish("/unsigned.zip", program_zip, "0.2.0", "", &stranger);
  publish("/slip.zip", test::make_zip({{ZipEntry::Kind::File, "../kestrova", new_program()}}));
  publish("/empty.zip", test::make_zip({{ZipEntry::Kind::File, "Kestrova.exe", new_program()}}));
  publish("/script.zip", test::make_zip({{ZipEntry::Kind::File, "kestrova", "#!/bin/sh\necho hi\n"}}));
  publish("/script", "#!/bin/sh\necho hi\n");
  // An old release, signed as 0.0.9 under its own name, offered as 0.2.0.
  publish("/kestrova-0.0.9", new_program("old"), "0.0.9");
  server.answer("/old", Answer{200, new_program("old")});
  server.answer("/old.sig", Answer{200, publisher.sign(statement("0.0.9", "kestrova-0.0.9", new_program("old")))});
  // A signed archive offered at the address of a bare executable.
  server.answer("/download", Answer{200, program_zip});
  server.answer("/download.sig", Answer{200, publisher.sign(statement("0.2.0", "kestrova-0.2.0.zip", program_zip))});
  // The bytes alone signed, as before the statement.
  server.answer("/bytes", Answer{200, new_program()});
  server.answer("/bytes.sig", Answer{200, publisher.sign(new_program())});
  server.answer("/nosig", Answer{200, new_program()});
  server.answer("/to-http", Answer{302, "", {"Location: http://127.0.0.1:9/x"}});
  struct Case {
    const char* path;
    const char* version;
    const char* error;  // the start of the text
  };
  const Case cases[] = {
      {"/missing.zip", "0.2.0", "Download failed: http status: 404"},
      {"/to-http", "0.2.0", "Download failed: "},
      {"/nosig", "0.2.0", "Signature download failed: http status: 404"},
      {"/bytes", "0.2.0", "Update verification failed: the signature does not match the download"},
      {"/unsigned.zip", "0.2.0", "Update verification failed: the signature does not match the download"},
      {"/old", "0.2.0", "Update verification failed: the signature does not match the download"},
      {"/download", "0.2.0", "Update verification failed: the signature does not match the download"},
      {"/kestrova-0.0.9", "0.0.9", "Update verification failed: version 0.0.9 is not newer than this version (0.1.0)"},
      {"/kestrova-0.0.9", "v0.1", "Update verification failed: version v0.1 is not newer"},
      {"/script", "0.2.0", "Update verification failed: the download is neither a ZIP archive nor a program"},
      {"/script.zip", "0.2.0", "Update verification failed: kestrova is not a program for this machine"},
      {"/slip.zip", "0.2.0", "Failed to extract update archive: entry \"../kestrova\" leaves the archive's folder"},
      {"/empty.zip", "0.2.0", "No kestrova found in update archive"},
  };
  for (const auto& c : cases) {
    Status s = install(c.path, c.version);
    ASSERT_FALSE(s.ok()) << c.path;
    EXPECT_TRUE(s.error().starts_with(c.error)) << c.path << ": " << s.error();
    EXPECT_EQ(read_text(program), "old program");
    EXPECT_EQ(test::entries(dir.path), std::vector<std::string>{"kestrova"}) << c.path;
  }
  EXPECT_EQ(server.hits("/kestrova-0.0.9"), 0) << "an old version is refused before any download";
}

TEST_F(InstallTest, OldStagingFoldersGoAndTheProgramFolderMustBeWritable) {
  fs::create_directories(dir / "_update_staging/old");
  fs::create_directories(dir / "_update_staging.Ab12Cd/x");
  fs::create_directories(dir / "_update_stagingX");  // not ours
  write_text(dir / "_update_staging/old/left", "x");
  EXPECT_FALSE(install("/missing").ok());
  EXPECT_EQ(test::entries(dir.path), (std::vector<std::string>{"_update_stagingX", "kestrova"}));

  InstallOptions o = options();
  o.target.executable = dir / "kestrova/inside";  // its folder is a file
  Status s = install_update("0.2.0", server.url("/missing"), o);
  EXPECT_EQ(s.error(), "Not a directory (os error 20)");
  o.target.executable = "kestrova";
  EXPECT_EQ(install_update("0.2.0", server.url("/missing"), o).error(), "Could not resolve executable directory");
  EXPECT_EQ(server.hits("/missing"), 1);  // the last two stopped before any download
}

// Sets or clears the immutable flag of a file; false where that cannot be done
// (not privileged, or a file system without it).
bool set_immutable(const fs::path& p, bool on) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST_F(InstallTest, AnOldStagingFolderThatCannotGoIsReported) {
  fs::create_directories(dir / "_update_staging.old");
  write_text(dir / "_update_staging.old/stuck", "x");
  if (!set_immutable(dir / "_update_staging.old/stuck", true)) GTEST_SKIP() << "no immutable files here";
  Status s = install("/missing");
  set_immutable(dir / "_update_staging.old/stuck", false);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("Could not remove the old staging folder " + (dir / "_update_staging.old").string() +
                                    ": Operation not permitted (os error 1)"))
      << s.error();
  EXPECT_EQ(server.hits("/missing"), 0);
}

TEST_F(InstallTest, TheScriptSwapsTheProgramOnlyAfterItHasEnded) {
  publish("/releases/kestrova-0.2.zip",
          test::make_zip({{ZipEntry::Kind::File, "Kestrova-0.2/README", "read me"},
                          {ZipEntry::Kind::File, "Kestrova-0.2/bin/kestrova", new_program("zip")}}));
  publish("/releases/kestrova-0.2", new_program("bare"));
  // A signed archive at an address without ".zip" is an archive all the same.
  publish("/releases/download", test::make_zip({{ZipEntry::Kind::File, "kestrova", new_program("zip2")}}));
  const mode_t old_umask = ::umask(0);  // modes never follow the umask
  for (auto [path, installed] : {std::pair{"/releases/kestrova-0.2.zip", new_program("zip")},
                                 std::pair{"/releases/kestrova-0.2", new_program("bare")},
                                 std::pair{"/releases/download", new_program("zip2")}}) {
    SCOPED_TRACE(path);
    fs::remove(program);  // the last new program may still be running: never write into it
    write_text(program, "old program");
    fs::remove(dir / "started");
    StandIn running;
    Status s = install(path, "0.2.0", running.pid);
    ASSERT_TRUE(s.ok()) << s.error();
    const fs::path staging = staging_folder();
    EXPECT_EQ(fs::status(staging).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(staging / APPLY_SCRIPT_FILE).permissions(), fs::perms(0600));
    EXPECT_EQ(read_text(staging / APPLY_SCRIPT_FILE), APPLY_SCRIPT);
    EXPECT_EQ(read_text(program), "old program") << "replaced while the program runs";

    running.end();
    ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "started"); })) << "the new program was not started";
    EXPECT_EQ(read_text(program), installed);
    EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
    ASSERT_TRUE(wait_for([&] { return test::entries(dir.path) == std::vector<std::string>{"kestrova", "started"}; }))
        << "the staging folder and the script are cleaned up";
  }
  ::umask(old_umask);
}

TEST_F(InstallTest, AFileChangedAfterVerificationIsNotInstalled) {
  publish("/kestrova-0.2", new_program());
  StandIn running;
  ASSERT_TRUE(install("/kestrova-0.2", "0.2.0", running.pid).ok());
  write_text(staging_folder() / NEW_EXECUTABLE_FILE, "#!/bin/sh\necho swapped\n");
  running.end();
  ASSERT_TRUE(wait_for([&] { return test::entries(dir.path) == std::vector<std::string>{"kestrova"}; }));
  EXPECT_EQ(read_text(program), "old program");
}

// Two installs of one program: the second, in any process, is refused while
// the first is pending, whatever it fetches, and touches nothing of it.
TEST_F(InstallTest, ASecondInstallWaitsForTheFirstToEnd) {
  publish("/a/kestrova-0.2", new_program("first"));
  publish("/b/kestrova-0.3", new_program("second"), "0.3.0");
  Answer stalled{200, new_program("slow")};
  stalled.stall_in_body = true;
  stalled.sent = 100;
  server.answer("/slow/kestrova-0.2", stalled);

  // While the first still downloads: the second is refused; the first,
  // cancelled, removes its folder and lets go of the lock.
  std::atomic<bool> cancel{false};
  Status slow;
  std::thread first([&] { slow = install_update("0.2.0", server.url("/slow/kestrova-0.2"), options(::getpid(), &cancel)); });
  ASSERT_TRUE(wait_for([&] { return server.hits("/slow/kestrova-0.2") == 1; }));
  EXPECT_EQ(install("/b/kestrova-0.3", "0.3.0").error(), install_busy_text(::getpid()));
  cancel = true;
  first.join();
  EXPECT_FALSE(slow.ok());
  EXPECT_EQ(test::entries(dir.path), std::vector<std::string>{"kestrova"});

  // While the first waits for its program to end: the second is refused,
  // also when its download would fail or it is cancelled.
  StandIn running;
  ASSERT_TRUE(install("/a/kestrova-0.2", "0.2.0", running.pid).ok());
  const fs::path pending = staging_folder();
  const std::vector<std::string> pending_files = test::entries(pending);
  EXPECT_EQ(install("/b/kestrova-0.3", "0.3.0").error(), install_busy_text(running.pid));
  EXPECT_EQ(install("/b/missing", "0.3.0").error(), install_busy_text(running.pid));
  std::atomic<bool> raised{true};
  EXPECT_FALSE(install_update("0.3.0", server.url("/b/kestrova-0.3"), options(::getpid(), &raised)).ok());
  EXPECT_EQ(server.hits("/b/kestrova-0.3"), 0);
  EXPECT_EQ(server.hits("/b/missing"), 0);
  EXPECT_EQ(test::entries(pending), pending_files);
  EXPECT_EQ(read_text(program), "old program");

  running.end();
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "started"); }));
  EXPECT_EQ(read_text(program), new_program("first"));
  // The script let go of the lock at its end: the next install may run.
  ASSERT_TRUE(wait_for([&] { return test::entries(dir.path) == std::vector<std::string>{"kestrova", "started"}; }));
  fs::remove(dir / "started");
  StandIn again;  // the new program, restarted
  EXPECT_TRUE(install("/b/kestrova-0.3", "0.3.0", again.pid).ok());
  again.end();
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "started"); }));
  EXPECT_EQ(read_text(program), new_program("second"));
}

// The lock is a file of the installing account's own beside the program: made
// private if it was left readable, naming the window of a pending install,
// gone once that install is over, and naming nobody it cannot vouch for.
TEST_F(InstallTest, TheLockIsAPrivateFileThatNamesItsHolderOnlyWhileItRuns) {
  publish("/kestrova-0.2", new_program());
  const fs::path lock = dir / std::string(LOCK_FILE);
  write_text(lock, "left by an install that was killed");
  fs::permissions(lock, fs::perms(0644));

  StandIn running;
  ASSERT_TRUE(install("/kestrova-0.2", "0.2.0", running.pid).ok());
  struct stat st {};
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(install("/missing").error(), install_busy_text(running.pid));
  running.end();
  ASSERT_TRUE(wait_for([&] { return test::entries(dir.path) == std::vector<std::string>{"kestrova", "started"}; }))
      << "the lock file goes with the install";

  // Held by a process that the file names wrongly or not at all.
  StandIn gone;
  const pid_t gone_pid = gone.pid;
  gone.end();
  for (const std::string& record : {std::string(), fmt::format("{} 1\n", ::getpid()), fmt::format("{} ?\n", gone_pid),
                                    std::string("kestrova\n")}) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(install("/missing").error(), INSTALL_BUSY_TEXT) << record;
    ::unlink(lock.c_str());
    ::close(fd);
  }
  EXPECT_EQ(server.hits("/missing"), 0);
}

// A socket bound at `path`; false when it cannot be made.
bool make_socket(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof a.sun_path) return false;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return bound;
}

// Whatever stands at the lock's name and is not a private file of this
// account is neither followed nor taken over, and stops the install before
// anything is fetched, with a message that names it. Another account's file
// may be that account's live lock: nobody is told to remove it.
TEST_F(InstallTest, ALinkOrAFileNotOurOwnAtTheLockIsRefusedUntouched) {
  publish("/kestrova-0.2", new_program());
  test::TempDir elsewhere;
  const fs::path outside = elsewhere / "precious";
  const fs::path lock = dir / std::string(LOCK_FILE);
  const std::string not_private =
      fmt::format("The update lock {} is not a private file of this account; remove it to update", lock.string());
  const std::string other_account = fmt::format(
      "The update lock {} is another account's, whose install may be running; update once it has finished",
      lock.string());
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be made here
    const std::string& error;
  };
  const Case cases[] = {
      {"a link to a file", [&] { return fs::create_symlink(outside, lock), true; }, not_private},
      {"a link to nowhere", [&] { return fs::create_symlink(elsewhere / "none", lock), true; }, not_private},
      {"a second name of a file", [&] { return fs::create_hard_link(outside, lock), true; }, not_private},
      {"a named pipe", [&] { return ::mkfifo(lock.c_str(), 0600) == 0; }, not_private},
      {"a folder", [&] { return fs::create_directory(lock); }, not_private},
      {"a socket", [&] { return make_socket(lock); }, not_private},
      {"a file of another account",
       [&] { return write_text(lock, ""), ::geteuid() == 0 && ::chown(lock.c_str(), 65534, 65534) == 0; },
       other_account},
      {"another account's private file",
       [&] {
         write_text(lock, "");
         return ::geteuid() == 0 && ::chown(lock.c_str(), 65534, 65534) == 0 && ::chmod(lock.c_str(), 0600) == 0;
       },
       other_account},
  };
  for (const Case& c : cases) {
    write_text(outside, "precious");
    fs::permissions(outside, fs::perms(0644));
    if (!c.make()) {
      fs::remove(lock);
      std::printf("skipped (needs root): %s\n", c.what);
      continue;
    }
    Status s = install("/kestrova-0.2");
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
    EXPECT_EQ(read_text(outside), "precious") << c.what;
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0644)) << c.what;
    EXPECT_FALSE(fs::exists(elsewhere / "none")) << c.what;
    EXPECT_TRUE(fs::is_symlink(lock) || fs::exists(lock)) << c.what << ": removed";
    fs::remove(lock);
    EXPECT_EQ(test::entries(dir.path), std::vector<std::string>{"kestrova"}) << c.what;
  }
  EXPECT_EQ(server.hits("/kestrova-0.2"), 0);
}

// Another account that may read the program folder opens it and locks it, as
// it could block the install before, and tries to make and to open the lock
// file: the install goes ahead all the same.
TEST_F(InstallTest, AnotherAccountCanNeitherHoldNorBlockTheLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
  publish("/kestrova-0.2", new_program());
  fs::permissions(dir.path, fs::perms(0755));
  const std::string folder = dir.path.string(), lock = (dir / std::string(LOCK_FILE)).string();
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls here: the test process has threads.
    char go = 0;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir_fd < 0 || ::flock(dir_fd, LOCK_EX | LOCK_NB) != 0) ::_exit(11);
    char made = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666) >= 0 ? 'y' : 'n';
    if (::write(from_child[1], &made, 1) != 1 || ::read(to_child[0], &go, 1) != 1) ::_exit(12);
    char opened = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW) >= 0 ? 'y' : 'n';
    if (::write(from_child[1], &opened, 1) != 1 || ::read(to_child[0], &go, 1) != 1) ::_exit(13);
    ::_exit(0);
  }
  char made = 0, opened = 0, go = 'g';
  ASSERT_EQ(::read(from_child[0], &made, 1), 1);
  EXPECT_EQ(made, 'n') << "another account made the lock file";

  StandIn running;
  Status s = install("/kestrova-0.2", "0.2.0", running.pid);
  EXPECT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(::write(to_child[1], &go, 1), 1);
  ASSERT_EQ(::read(from_child[0], &opened, 1), 1);
  EXPECT_EQ(opened, 'n') << "another account opened the lock file";
  ASSERT_EQ(::write(to_child[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);

  running.end();
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "started"); }));
  EXPECT_EQ(read_text(program), new_program());
}

TEST(RunningProgram, IsThePathAndFileThisProcessRuns) {
  auto running = running_program();
  ASSERT_TRUE(running.ok()) << running.error();
  EXPECT_EQ(running->executable, fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(running->pid, ::getpid());
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/exe", &st), 0);
  EXPECT_EQ(running->device, st.st_dev);
  EXPECT_EQ(running->inode, st.st_ino);
}

// ---- The install thread as the App runs it ----

class InstallThreadTest : public test::DriverTest {
 protected:
  test::HttpsServer server;
  test::SigningKey publisher;
  test::TempDir dir;

  void SetUp() override {
    DriverTest::SetUp();
    write_text(dir / "kestrova", "old program");
    configure(*app);
  }

  void configure(App& a) {
    a.updater.config.ca_file = server.ca_file();
    a.settings.update_public_key = publisher.public_base64();
  }

  // The program file as a window started now finds it, run by `pid`.
  Result<InstallTarget> program_now(pid_t pid) { return program_file(dir / "kestrova", pid); }

  // Another window of the program, started now and run by `pid`.
  App another_window(pid_t pid) {
    AppStart start;
    start.dialogs = dialogs;
    start.clock = clock.fn();
    App w = App::create(std::move(start));
    configure(w);
    w.updater.config.install_target = program_now(pid);
    return w;
  }

  void publish(const std::string& path, const std::string& body) {
    server.answer(path, Answer{200, body});
    server.answer(path + ".sig", Answer{200, publisher.sign(statement("0.2.0", download_file_name(path), body))});
  }

  UpdateManifest offer(const std::string& path) { return UpdateManifest{"0.2.0", "", server.url(path), {}}; }

  void settle() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (app->updater.installing && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
      frame();
    }
    ASSERT_FALSE(app->updater.installing);
  }
};

TEST_F(InstallThreadTest, AFailedVerificationLeavesTheProgramRunning) {
  server.answer("/k", Answer{200, new_program()});
  server.answer("/k.sig", Answer{200, publisher.sign("other")});
  app->updater.config.install_target = program_now(::getpid());
  start_update_install(app->updater, UpdateManifest{"0.2.0", "", "  ", {}}, app->settings.update_public_key);
  EXPECT_FALSE(app->updater.installing);
  app->updater.last_error = "old";
  start_update_install(app->updater, offer("/k"), app->settings.update_public_key);
  EXPECT_TRUE(app->updater.installing);
  EXPECT_FALSE(app->updater.last_error);
  start_update_install(app->updater, offer("/k"), app->settings.update_public_key);  // once
  settle();
  EXPECT_EQ(server.hits("/k"), 1);
  EXPECT_EQ(app->updater.last_error, "Update verification failed: the signature does not match the download");
  EXPECT_FALSE(app->close_now);
  EXPECT_FALSE(app->updater.installed);
  EXPECT_FALSE(frame().requests.close);
  EXPECT_EQ(read_text(dir / "kestrova"), "old program");
}

TEST_F(InstallThreadTest, ASuccessClosesTheProgramAndAllowsNoSecondInstall) {
  publish("/k", new_program());
  StandIn running;
  app->updater.config.install_target = program_now(running.pid);
  start_update_install(app->updater, offer("/k"), app->settings.update_public_key);
  settle();
  EXPECT_FALSE(app->updater.last_error);
  EXPECT_TRUE(app->updater.installed);
  EXPECT_TRUE(app->close_now);
  EXPECT_TRUE(frame().requests.close);
  start_update_install(app->updater, offer("/k"), app->settings.update_public_key);
  EXPECT_FALSE(app->updater.installing);
  running.end();
  EXPECT_TRUE(wait_for([&] { return fs::exists(dir / "started"); }));
}

// Two windows of one program: the first installed and waits on its
// unsaved-changes prompt; the second's install is refused with the reason,
// and the program becomes the first's verified file once the first ends.
TEST_F(InstallThreadTest, ASecondWindowCannotInstallWhileTheFirstWaitsOnItsPrompt) {
  publish("/first/kestrova-0.2", new_program("first"));
  publish("/second/kestrova-0.2", new_program("second"));
  StandIn running;
  app->updater.config.install_target = program_now(running.pid);
  edit();
  start_update_install(app->updater, offer("/first/kestrova-0.2"), app->settings.update_public_key);
  settle();
  ASSERT_TRUE(app->updater.installed) << app->updater.last_error.value_or("");
  EXPECT_TRUE(app->pending_file_action) << "unsaved changes: the prompt asks first";
  EXPECT_FALSE(frame().requests.close);

  App second = another_window(::getpid());
  start_update_install(second.updater, offer("/second/kestrova-0.2"), second.settings.update_public_key);
  ASSERT_TRUE(wait_for([&] {
    poll_updater(second);
    return !second.updater.installing;
  }));
  EXPECT_EQ(second.updater.last_error, install_busy_text(running.pid));
  EXPECT_FALSE(second.updater.installed);
  EXPECT_EQ(server.hits("/second/kestrova-0.2"), 0);

  running.end();
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "started"); }));
  EXPECT_EQ(read_text(dir / "kestrova"), new_program("first"));
}

// Two windows of one program, started before either installs: after the
// first's update has replaced the program, the second refuses to install
// (what is installed is no longer its version) and leaves no file behind.
TEST_F(InstallThreadTest, AfterAnotherWindowsUpdateTheSecondWindowRefusesToInstall) {
  publish("/first/kestrova-0.2", new_program("first"));
  publish("/second/kestrova-0.3", new_program("second"));
  StandIn running;
  app->updater.config.install_target = program_now(running.pid);
  App second = another_window(::getpid());

  start_update_install(app->updater, offer("/first/kestrova-0.2"), app->settings.update_public_key);
  settle();
  ASSERT_TRUE(app->updater.installed) << app->updater.last_error.value_or("");
  running.end();
  ASSERT_TRUE(wait_for([&] { return test::entries(dir.path) == std::vector<std::string>{"kestrova", "started"}; }));
  ASSERT_EQ(read_text(dir / "kestrova"), new_program("first"));

  UpdateManifest newer = offer("/second/kestrova-0.3");
  newer.version = "0.3.0";
  start_update_install(second.updater, newer, second.settings.update_public_key);
  ASSERT_TRUE(wait_for([&] {
    poll_updater(second);
    return !second.updater.installing;
  }));
  EXPECT_EQ(second.updater.last_error, std::string(PROGRAM_REPLACED_TEXT));
  EXPECT_FALSE(second.updater.installed);
  EXPECT_FALSE(second.close_now);
  EXPECT_EQ(server.hits("/second/kestrova-0.3"), 0);
  EXPECT_EQ(test::entries(dir.path), (std::vector<std::string>{"kestrova", "started"}));
  EXPECT_EQ(read_text(dir / "kestrova"), new_program("first"));
}

// An install refused because another holds the lock, then one that succeeds:
// the frame that takes the success asks for the next frame at once, and that
// frame closes the window.
TEST_F(InstallThreadTest, TheWindowClosesAfterAnInstallThatFollowsARefusedOne) {
  app->thumbnail_rx.reset();  // the start-up thumbnails ask for frames of their own
  publish("/k", new_program());
  StandIn running;
  app->updater.config.install_target = program_now(running.pid);
  const fs::path lock = dir / std::string(LOCK_FILE);
  const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  start_update_install(app->updater, offer("/k"), app->settings.update_public_key);
  settle();
  EXPECT_EQ(app->updater.last_error, std::string(INSTALL_BUSY_TEXT));
  EXPECT_FALSE(frame().requests.close);
  ::unlink(lock.c_str());
  ::close(held);

  start_update_install(app->updater, offer("/k"), app->settings.update_public_key);
  settle();
  ASSERT_TRUE(app->updater.installed) << app->updater.last_error.value_or("");
  EXPECT_TRUE(gui.last().requests.repaint) << "no frame follows without input";
  EXPECT_TRUE(frame().requests.close);
  running.end();
  EXPECT_TRUE(wait_for([&] { return fs::exists(dir / "started"); }));
}

}  // namespace
}  // namespace kvx
