// Download and install against a local HTTPS server: the signature check, the
// archive's refusals, the failures of each step, and whole installs whose
// apply script swaps a test executable once its program has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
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

// The new program: a script that notes it was started.
constexpr const char* NEW_PROGRAM = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n";

TEST(Signature, OnlyThePublishersSignatureOfTheseBytesPasses) {
  test::SigningKey publisher, other;
  const std::string data = "program bytes";
  auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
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

TEST(UpdateArchive, TheKindIsTakenFromTheAddress) {
  EXPECT_TRUE(is_archive_url("https://h/k.zip"));
  EXPECT_TRUE(is_archive_url("https://h/K.ZIP"));
  EXPECT_FALSE(is_archive_url("https://h/download"));
  EXPECT_FALSE(is_archive_url("https://h/k.zip?x=1"));
  EXPECT_FALSE(is_archive_url("zip"));
}

class InstallTest : public ::testing::Test {
 protected:
  test::HttpsServer server;
  test::SigningKey publisher;
  test::TempDir dir;
  fs::path program = dir / "kestrova";

  void SetUp() override { write_text(program, "old program"); }

  // Serves `body` at `path`, with its signature (by `signer`) beside it.
  void publish(const std::string& path, const std::string& body, const test::SigningKey* signer = nullptr) {
    server.answer(path, Answer{200, body});
    server.answer(path + ".sig", Answer{200, (signer ? *signer : publisher).sign(body)});
  }

  InstallOptions options(pid_t pid = ::getpid()) {
    InstallOptions o;
    o.target = InstallTarget{program, pid};
    o.public_key = publisher.public_base64();
    o.ca_file = server.ca_file();
    return o;
  }

  Status install(const std::string& path) { return install_update(server.url(path), options()); }
};

TEST_F(InstallTest, EachFailingStepStopsBeforeAnyScript) {
  test::SigningKey stranger;
  publish("/unsigned.zip", test::make_zip({{ZipEntry::Kind::File, "kestrova", NEW_PROGRAM}}), &stranger);
  publish("/slip.zip", test::make_zip({{ZipEntry::Kind::File, "../kestrova", NEW_PROGRAM}}));
  publish("/empty.zip", test::make_zip({{ZipEntry::Kind::File, "Kestrova.exe", NEW_PROGRAM}}));
  server.answer("/nosig", Answer{200, NEW_PROGRAM});
  server.answer("/tampered", Answer{200, NEW_PROGRAM});
  server.answer("/tampered.sig", Answer{200, publisher.sign("something else")});
  server.answer("/to-http", Answer{302, "", {"Location: http://127.0.0.1:9/x"}});
  struct Case {
    const char* path;
    const char* error;  // the start of the text
  };
  const Case cases[] = {
      {"/missing.zip", "Download failed: http status: 404"},
      {"/to-http", "Download failed: "},
      {"/nosig", "Signature download failed: http status: 404"},
      {"/tampered", "Update verification failed: the signature does not match the download"},
      {"/unsigned.zip", "Update verification failed: the signature does not match the download"},
      {"/slip.zip", "Failed to extract update archive: entry \"../kestrova\" leaves the archive's folder"},
      {"/empty.zip", "No kestrova found in update archive"},
  };
  for (const auto& c : cases) {
    Status s = install(c.path);
    ASSERT_FALSE(s.ok()) << c.path;
    EXPECT_TRUE(s.error().starts_with(c.error)) << c.path << ": " << s.error();
    EXPECT_EQ(read_text(program), "old program");
    EXPECT_EQ(test::entries(dir.path), (std::vector<std::string>{"_update_staging", "kestrova"})) << c.path;
  }
}

TEST_F(InstallTest, StagingStartsEmptyAndNeedsAWritableProgramFolder) {
  fs::create_directories(dir / "_update_staging/old");
  write_text(dir / "_update_staging/old/left", "x");
  EXPECT_FALSE(install("/missing").ok());
  EXPECT_EQ(test::entries(dir / "_update_staging"), std::vector<std::string>{"kestrova.new"});

  InstallOptions o = options();
  o.target.executable = dir / "kestrova/inside";  // its folder is a file
  Status s = install_update(server.url("/missing"), o);
  EXPECT_EQ(s.error(), "Not a directory (os error 20)");
  o.target.executable = "kestrova";
  EXPECT_EQ(install_update(server.url("/missing"), o).error(), "Could not resolve executable directory");
  EXPECT_EQ(server.hits("/missing"), 1);  // the last two stopped before any download
}

TEST_F(InstallTest, TheScriptSwapsTheProgramOnlyAfterItHasEnded) {
  publish("/releases/kestrova-0.2.zip",
          test::make_zip({{ZipEntry::Kind::File, "Kestrova-0.2/README", "read me"},
                          {ZipEntry::Kind::File, "Kestrova-0.2/bin/kestrova", NEW_PROGRAM}}));
  publish("/releases/download", NEW_PROGRAM);
  for (const char* path : {"/releases/kestrova-0.2.zip", "/releases/download"}) {
    SCOPED_TRACE(path);
    write_text(program, "old program");
    fs::remove(dir / "started");
    StandIn running;
    Status s = install_update(server.url(path), options(running.pid));
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(read_text(dir / "_apply_update.sh"), APPLY_SCRIPT);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_text(program), "old program") << "replaced while the program runs";

    running.end();
    ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "started"); })) << "the new program was not started";
    EXPECT_EQ(read_text(program), NEW_PROGRAM);
    EXPECT_TRUE(fs::status(program).permissions() == fs::perms(0755));
    ASSERT_TRUE(wait_for([&] { return test::entries(dir.path) == std::vector<std::string>{"kestrova", "started"}; }))
        << "the staging folder and the script are cleaned up";
  }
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
    app->updater.config.ca_file = server.ca_file();
    app->settings.update_public_key = publisher.public_base64();
  }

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
  server.answer("/k", Answer{200, NEW_PROGRAM});
  server.answer("/k.sig", Answer{200, publisher.sign("other")});
  app->updater.config.install_target = InstallTarget{dir / "kestrova", ::getpid()};
  start_update_install(app->updater, "  ", app->settings.update_public_key);
  EXPECT_FALSE(app->updater.installing);
  app->updater.last_error = "old";
  start_update_install(app->updater, server.url("/k"), app->settings.update_public_key);
  EXPECT_TRUE(app->updater.installing);
  EXPECT_FALSE(app->updater.last_error);
  start_update_install(app->updater, server.url("/k"), app->settings.update_public_key);  // once
  settle();
  EXPECT_EQ(server.hits("/k"), 1);
  EXPECT_EQ(app->updater.last_error, "Update verification failed: the signature does not match the download");
  EXPECT_FALSE(app->close_now);
  EXPECT_FALSE(app->updater.installed);
  EXPECT_FALSE(frame().requests.close);
  EXPECT_EQ(read_text(dir / "kestrova"), "old program");
}

TEST_F(InstallThreadTest, ASuccessClosesTheProgramAndAllowsNoSecondInstall) {
  server.answer("/k", Answer{200, NEW_PROGRAM});
  server.answer("/k.sig", Answer{200, publisher.sign(NEW_PROGRAM)});
  StandIn running;
  app->updater.config.install_target = InstallTarget{dir / "kestrova", running.pid};
  start_update_install(app->updater, server.url("/k"), app->settings.update_public_key);
  settle();
  EXPECT_FALSE(app->updater.last_error);
  EXPECT_TRUE(app->updater.installed);
  EXPECT_TRUE(app->close_now);
  EXPECT_TRUE(frame().requests.close);
  start_update_install(app->updater, server.url("/k"), app->settings.update_public_key);
  EXPECT_FALSE(app->updater.installing);
  running.end();
  EXPECT_TRUE(wait_for([&] { return fs::exists(dir / "started"); }));
}

}  // namespace
}  // namespace kvx
