// The update check against a local HTTPS server: answers, failures and their
// three forms of text, refused redirects, time limits, and the check thread
// as the App starts it and takes its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/driver/driver_fixture.h"
#include "app/updater/test_server.h"
#include "updater/https.h"
#include "updater/updater.h"

namespace kvx {
namespace {

using namespace std::chrono_literals;
using test::Answer;

constexpr const char* MANIFEST = R"({"version":"0.2.0","download_url":"https://h/k.zip","devlog":[]})";

class CheckTest : public ::testing::Test {
 protected:
  test::HttpsServer server;
  UpdaterConfig config{server.ca_file()};

  void SetUp() override {
    server.answer("/updates.json", Answer{200, MANIFEST});
    server.answer("/string", Answer{200, R"("0.2.0")"});
    server.answer("/broken", Answer{200, R"({"version":)"});
    server.answer("/latin1", Answer{200, "{\"version\":\"0.2\xe9\"}"});
    server.answer("/big", Answer{200, std::string(11u << 20, ' ')});
    Answer unsized{200, std::string(11u << 20, ' ')};
    unsized.no_length = true;
    server.answer("/big-unsized", unsized);
    server.answer("/moved", Answer{302, "", {"Location: " + server.url("/updates.json")}});
    server.answer("/to-http", Answer{302, "", {"Location: http://127.0.0.1:9/updates.json"}});
    server.answer("/loop", Answer{302, "", {"Location: /loop"}});
  }

  std::string failure(const std::string& url, const UpdaterConfig& c) {
    UpdateMessage m = check_for_update(url, c);
    auto* f = std::get_if<UpdateMessage::CheckFailed>(&m.v);
    return f ? f->text : "(no failure)";
  }
  std::string failure(const std::string& path) { return failure(server.url(path), config); }
};

TEST_F(CheckTest, AManifestIsReadAlsoBehindAnHttpsRedirect) {
  for (const char* path : {"/updates.json", "/moved"}) {
    UpdateMessage m = check_for_update(server.url(path), config);
    auto* checked = std::get_if<UpdateMessage::Checked>(&m.v);
    ASSERT_NE(checked, nullptr) << path << ": " << std::get<UpdateMessage::CheckFailed>(m.v).text;
    EXPECT_EQ(checked->manifest.version, "0.2.0");
    EXPECT_EQ(checked->manifest.download_url, "https://h/k.zip");
  }
}

TEST_F(CheckTest, FailuresKeepTheirThreeFormsOfText) {
  struct Case {
    std::string path;
    std::string text;  // the start of the failure text
  };
  const Case cases[] = {
      {"/missing", "Update check failed: http status: 404"},
      {"/big", "the response body is larger than request limit: 10485760"},
      {"/big-unsized", "the response body is larger than request limit: 10485760"},
      {"/string", "Invalid update manifest: invalid type: a string"},
      {"/broken", "Invalid update manifest: "},
      {"/latin1", "stream did not contain valid UTF-8"},
      {"/to-http", "Update check failed: "},
      {"/loop", "Update check failed: Maximum (10) redirects followed"},
  };
  // Ten megabytes through TLS can take seconds on a loaded machine: the size
  // limit, not the time limit, must be what ends the large answers.
  UpdaterConfig patient = config;
  patient.check_time_limit = 120s;
  for (const auto& c : cases) {
    const std::string text = failure(server.url(c.path), patient);
    EXPECT_TRUE(text.starts_with(c.text)) << c.path << ": " << text;
  }
  // The refused redirect names the protocol and never reaches the plain address.
  EXPECT_NE(failure("/to-http").find("http"), std::string::npos);
}

TEST_F(CheckTest, OnlyVerifiedHttpsIsSpoken) {
  // Plain http is refused before any connection.
  EXPECT_TRUE(failure("http://127.0.0.1:9/updates.json", config).starts_with("Update check failed: ")) ;
  // The test server's certificate is not trusted by the system.
  const std::string untrusted = failure(server.url("/updates.json"), UpdaterConfig{});
  EXPECT_TRUE(untrusted.starts_with("Update check failed: ")) << untrusted;
  EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;
  // An address with a leading space cannot be used.
  EXPECT_TRUE(failure(" " + server.url("/updates.json"), config).starts_with("Update check failed: "));
  EXPECT_EQ(server.hits("/updates.json"), 0);
}

TEST_F(CheckTest, TheTimeLimitCountsAgainstTheRequestOrTheBody) {
  Answer silent;
  silent.stall_before_headers = true;
  server.answer("/silent", silent);
  Answer slow{200, std::string(1000, 'x')};
  slow.stall_in_body = true;
  slow.sent = 10;
  server.answer("/slow", slow);
  HttpsRequest request{server.url("/silent"), 300ms, 1000, server.ca_file()};
  auto before = https_get(request);
  ASSERT_FALSE(before.ok());
  EXPECT_FALSE(before.error().in_body);
  EXPECT_NE(before.error().text.find("timed out"), std::string::npos) << before.error().text;
  request.url = server.url("/slow");
  auto during = https_get(request);
  ASSERT_FALSE(during.ok());
  EXPECT_TRUE(during.error().in_body);
  EXPECT_NE(during.error().text.find("timed out"), std::string::npos) << during.error().text;
}

TEST_F(CheckTest, ACancelledRequestStopsAtOnce) {
  Answer silent;
  silent.stall_before_headers = true;
  server.answer("/silent", silent);
  std::atomic<bool> cancel{true};
  const auto start = std::chrono::steady_clock::now();
  auto r = https_get(HttpsRequest{server.url("/silent"), 5000ms, 1000, server.ca_file(), &cancel});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// ---- The check thread as the App runs it ----

class CheckThreadTest : public test::DriverTest {
 protected:
  test::HttpsServer server;

  void SetUp() override {
    DriverTest::SetUp();
    app->updater.config.ca_file = server.ca_file();
    server.answer("/updates.json", Answer{200, MANIFEST});
  }

  // Frames until the running job's answer has been taken.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while ((app->updater.checking || app->updater.installing) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
      frame();
    }
    ASSERT_FALSE(app->updater.checking || app->updater.installing) << "the job did not answer";
  }
};

TEST_F(CheckThreadTest, OneCheckAtATimeAndItsAnswerReplacesTheState) {
  UpdaterState& u = app->updater;
  start_update_check(u, " \t\u3000\u00a0");
  EXPECT_FALSE(u.checking);
  EXPECT_EQ(u.jobs.size(), 0u);

  u.last_error = "old";
  start_update_check(u, server.url("/updates.json"));
  EXPECT_TRUE(u.checking);
  EXPECT_FALSE(u.last_error);
  start_update_check(u, server.url("/updates.json"));  // a second click does nothing
  EXPECT_EQ(u.jobs.size(), 1u);
  settle();
  EXPECT_EQ(server.hits("/updates.json"), 1);
  ASSERT_TRUE(u.manifest);
  EXPECT_EQ(u.manifest->version, "0.2.0");
  EXPECT_FALSE(u.receiver);

  // A failed check keeps the manifest held before and shows the failure.
  start_update_check(u, server.url("/gone"));
  settle();
  EXPECT_EQ(u.last_error, "Update check failed: http status: 404");
  ASSERT_TRUE(u.manifest);
  // A later success clears the error when it starts.
  start_update_check(u, server.url("/updates.json"));
  settle();
  EXPECT_FALSE(u.last_error);
  EXPECT_LE(u.jobs.size(), 1u) << "finished threads are joined";
}

TEST_F(CheckThreadTest, NoInstallWhileACheckRuns) {
  UpdaterState& u = app->updater;
  Answer silent;
  silent.stall_before_headers = true;
  server.answer("/silent", silent);
  start_update_check(u, server.url("/silent"));
  start_update_install(u, UpdateManifest{"0.2.0", "", server.url("/k.zip"), {}}, "");
  EXPECT_TRUE(u.checking);
  EXPECT_FALSE(u.installing);
  EXPECT_EQ(u.jobs.size(), 1u);
  // The App's end cancels the stalled check and joins it.
  const auto start = std::chrono::steady_clock::now();
  app.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(CheckThreadTest, StartUpChecksOnlyWhenAskedAndNeverInAScreenshotRun) {
  app->settings.update_url = server.url("/updates.json");
  app->settings.auto_check_updates = false;
  start_update_check_at_startup(*app);
  EXPECT_FALSE(app->updater.checking);
  app->settings.auto_check_updates = true;
  app->screenshot_path = "/tmp/shot.png";
  start_update_check_at_startup(*app);
  EXPECT_FALSE(app->updater.checking);
  app->screenshot_path.reset();
  start_update_check_at_startup(*app);
  EXPECT_TRUE(app->updater.checking);
  settle();
  EXPECT_TRUE(app->updater.manifest);
}

}  // namespace
}  // namespace kvx
