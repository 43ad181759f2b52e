// The Info & News window: its sizes, its picture, what it shows for each
// state of the updater, and its buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/driver/driver_fixture.h"
#include "app/updater/test_server.h"
#include "updater/updater.h"

namespace kvx {
namespace {

using namespace std::chrono_literals;

constexpr const char* TITLE = "Kestrova \u2014 Info & News";

TEST(NewsWindow, SizesFollowTheMainWindowWithinTheirLimits) {
  struct Case {
    ImVec2 screen;
    float width, height, header, list;
  };
  const Case cases[] = {
      {{1600, 960}, 768.0f, 518.4f, 238.464f, 154.936f},
      {{800, 600}, 500.0f, 380.0f, 174.8f, 80.2f},
      {{800, 1400}, 500.0f, 560.0f, 257.6f, 177.4f},
      {{3000, 300}, 800.0f, 380.0f, 174.8f, 80.2f},
  };
  for (const auto& c : cases) {
    const ImVec2 size = news_window_size(c.screen);
    EXPECT_FLOAT_EQ(size.x, c.width);
    EXPECT_FLOAT_EQ(size.y, c.height);
    EXPECT_NEAR(news_header_height(size.y), c.header, 1e-3);
    EXPECT_NEAR(devlog_list_max_height(size.y), c.list, 1e-3);
  }
  EXPECT_EQ(news_header_height(1000.0f), 260.0f);
  EXPECT_EQ(devlog_list_max_height(380.0f - 100.0f), 70.0f);
}

class NewsWindowTest : public test::DriverTest {
 protected:
  test::HttpsServer server;

  test::TempDir dir;

  // The server offers 0.3.0, to be downloaded from where it answers 404; an
  // install would replace a program in a folder of the test's own.
  void SetUp() override {
    DriverTest::SetUp();
    app->updater.config.ca_file = server.ca_file();
    std::ofstream(dir / "kestrova") << "old program";
    app->updater.config.install_target = program_file(dir / "kestrova", ::getpid());
    app->settings.update_url = server.url("/updates.json");
    server.answer("/updates.json", test::Answer{200, R"({"version":"0.3.0","download_url":")" +
                                                         server.url("/k.zip") + R"("})"});
  }

  // The texts of the window's content, laid out in a window of the same size.
  std::string shown_text() {
    std::string text;
    const ImVec2 size = news_window_size(ImGui::GetIO().DisplaySize);
    gui.frame([&](ui::Frame& f) {
      f.begin_gui();
      ImGui::SetNextWindowSize(size);
      ImGui::Begin("content");
      ImGui::LogToBuffer(0);
      news_window_header(size.x, size.y, nullptr, app->updater, app->settings, app->show_news);
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    });
    return text;
  }
  bool shows(std::string_view s) { return shown_text().find(s) != std::string::npos; }

  static ImGuiWindow* body() {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).starts_with(TITLE) && std::string_view(w->Name).find("##news_body") != std::string_view::npos)
        return w;
    return nullptr;
  }

  // Clicks the item `label` of the window's body (or of the window `in`),
  // searched for along the column at `x` (from the left or, when negative,
  // the right edge).
  void click(const char* label, float x, const char* in = nullptr) {
    frame();
    frame();
    ImGuiWindow* w = in ? test::HeadlessGui::window(in) : body();
    ASSERT_NE(w, nullptr);
    const ImGuiID id = w->GetIDNoKeepAlive(label);
    const float at = x >= 0 ? w->Pos.x + x : w->Pos.x + w->Size.x + x;
    for (float y = w->Pos.y; y < w->Pos.y + w->Size.y; y += 3)
      if (click_if_hovered(ImVec2(at, y), id)) return;
    FAIL() << label << " not found";
  }

  void settle() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while ((app->updater.checking || app->updater.installing) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
      frame();
    }
  }
};

TEST_F(NewsWindowTest, OpensCentredAtItsSizeWithThePicture) {
  for (ImVec2 screen : {ImVec2(1600, 960), ImVec2(960, 600)}) {
    gui.io().DisplaySize = screen;
    app->show_news = true;
    frame();
    frame();
    ImGuiWindow* w = test::HeadlessGui::window(TITLE);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Active);
    const ImVec2 size = news_window_size(screen);
    EXPECT_FLOAT_EQ(w->Size.x, size.x);
    EXPECT_NEAR(w->Size.y, size.y + w->TitleBarHeight(), 1.0f) << "the content area is W x H (whole points)";
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x * 0.5f, screen.x * 0.5f);
    EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y * 0.5f, screen.y * 0.5f);
    constexpr ImGuiWindowFlags fixed = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove;
    EXPECT_EQ(w->Flags & (fixed | ImGuiWindowFlags_NoTitleBar), fixed);
  }
  // The picture is made once, from the built-in 960 x 540 PNG.
  ASSERT_TRUE(app->news_wallpaper);
  EXPECT_EQ(app->news_wallpaper->name, "kestrova_wallpaper");
  const ui::Image* picture = gui.textures.picture(app->news_wallpaper->id);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 960u);
  EXPECT_EQ(picture->height, 540u);
  const ui::Texture first = app->news_wallpaper;
  frame();
  EXPECT_EQ(app->news_wallpaper, first);

  click_close_button(TITLE);
  EXPECT_FALSE(app->show_news);
}

TEST_F(NewsWindowTest, TheBuiltInDevlogShowsUntilAManifestBringsOne) {
  std::string text = shown_text();
  EXPECT_NE(text.find("What's New & Devlog"), std::string::npos);
  EXPECT_NE(text.find("v0.1.0 \u00b7 2026-12-03"), std::string::npos) << text;
  for (const DevlogEntry& e : builtin_devlog())
    for (const std::string& note : e.notes) EXPECT_NE(text.find("\u2022 " + note), std::string::npos) << note;
  EXPECT_EQ(text.find("Update available"), std::string::npos);
  EXPECT_EQ(text.find("Offline"), std::string::npos);
  EXPECT_NE(text.find("Check for Updates"), std::string::npos);

  // Not newer: no offer; its devlog replaces the built-in one; an empty date shows no date.
  app->updater.manifest = UpdateManifest{"0.1.0", "", "", {{"0.0.9", "", {"older"}}}};
  text = shown_text();
  EXPECT_EQ(text.find("Update available"), std::string::npos);
  EXPECT_NE(text.find("v0.0.9"), std::string::npos);
  EXPECT_EQ(text.find("v0.0.9 \u00b7"), std::string::npos);
  EXPECT_EQ(text.find("2026-12-03"), std::string::npos);

  // Newer with an empty devlog: the offer, over the built-in devlog.
  app->updater.manifest = UpdateManifest{"0.2.0", "", "https://h/k.zip", {}};
  text = shown_text();
  EXPECT_NE(text.find("Update available: v0.2.0"), std::string::npos);
  EXPECT_NE(text.find("Download & Install"), std::string::npos);
  EXPECT_NE(text.find("2026-12-03"), std::string::npos);
}

// A devlog past its bounds: the notes kept of its first entry, then what was
// left out counted; only the rows in sight are laid out, wherever the list
// is scrolled to.
TEST_F(NewsWindowTest, TheDevlogLaysOutTheRowsInSightAndCountsWhatItLeavesOut) {
  std::string body = R"({"version":"0.2.0","devlog":[["1.0","2027-01-02",[)";
  for (int i = 0; i < 1500; ++i) body += fmt::format("{}\"note {}\"", i ? "," : "", i);
  body += "]]";
  for (int i = 0; i < 249; ++i) body += R"(,["0.9","",["older"]])";
  body += "]}";
  auto manifest = read_manifest(body);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  app->updater.manifest = std::move(*manifest);
  auto rows = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("\u2022 "); at != std::string::npos; at = text.find("\u2022 ", at + 1)) ++n;
    return n;
  };

  shown_text();
  std::string text = shown_text();
  EXPECT_NE(text.find("v1.0 \u00b7 2027-01-02"), std::string::npos) << text;
  EXPECT_NE(text.find("\u2022 note 0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2022 note 40\n"), std::string::npos) << text;
  EXPECT_GT(rows(text), 3u);
  EXPECT_LT(rows(text), 20u);

  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string_view(w->Name).find("##devlog") != std::string_view::npos) list = w;
  ASSERT_NE(list, nullptr);
  ImGui::SetScrollY(list, list->ScrollMax.y);
  shown_text();
  text = shown_text();
  EXPECT_NE(text.find("\u2022 note 999\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2022 note 1000"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2022 note 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\u2026and 500 more notes"), std::string::npos) << text;
  EXPECT_NE(text.find("\u2026and 249 more entries"), std::string::npos) << text;
  EXPECT_LT(rows(text), 20u);
}

TEST_F(NewsWindowTest, NotesWrapToTheListsWidthAndTheRowsBelowFollowThem) {
  // The narrowest window: the built-in notes are longer than its width.
  gui.io().DisplaySize = ImVec2(960, 600);
  std::string text = shown_text();
  const std::string& first = builtin_devlog()[0].notes[0];
  EXPECT_NE(text.find("\u2022 " + first), std::string::npos) << text;

  std::string long_note;
  for (int i = 0; i < 120; ++i) long_note += fmt::format("word{} ", i);
  app->updater.manifest = UpdateManifest{"0.2.0", "", "", {DevlogEntry{"1.0", "", {long_note, "after"}}}};
  shown_text();
  text = shown_text();
  EXPECT_NE(text.find("\u2022 " + long_note), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2022 after"), std::string::npos) << "below the long note's rows, out of sight";
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string_view(w->Name).find("##devlog") != std::string_view::npos) list = w;
  ASSERT_NE(list, nullptr);
  const float font = ImGui::GetFontSize();
  EXPECT_GT(list->ContentSize.y, 8 * font) << "the long note takes many rows";
  // The last note lies below every row of the long one, at the list's end.
  ImGui::SetScrollY(list, list->ScrollMax.y);
  shown_text();
  text = shown_text();
  EXPECT_NE(text.find("\u2022 after"), std::string::npos) << text;
}

TEST_F(NewsWindowTest, TheUpdaterStateShowsInTheButtonsAndTheOfflineLine) {
  app->updater.manifest = UpdateManifest{"0.2.0", "", "https://h/k.zip", {}};
  app->updater.last_error = "Update check failed: http status: 404";
  app->updater.checking = true;
  app->updater.installing = true;
  std::string text = shown_text();
  EXPECT_NE(text.find("Offline / update server unreachable (Update check failed: http status: 404)"),
            std::string::npos);
  EXPECT_NE(text.find("Checking for updates\u2026"), std::string::npos);
  EXPECT_NE(text.find("Downloading & installing\u2026"), std::string::npos);
  EXPECT_EQ(text.find("Download & Install\n"), std::string::npos);
  app->updater.checking = app->updater.installing = false;
  app->updater.installed = true;
  EXPECT_TRUE(shows("Installed: restart Kestrova to finish"));
}

TEST_F(NewsWindowTest, ButtonsCheckInstallAndClose) {
  app->show_news = true;

  click("Check for Updates", -40);
  EXPECT_TRUE(app->updater.checking);
  settle();
  ASSERT_TRUE(app->updater.manifest);
  EXPECT_EQ(app->updater.manifest->version, "0.3.0");

  click("Download & Install", -40);
  EXPECT_TRUE(app->updater.installing);
  settle();
  EXPECT_EQ(app->updater.last_error, "Download failed: http status: 404");
  EXPECT_EQ(server.hits("/k.zip"), 1);

  click("Don't show again", 24);
  EXPECT_FALSE(app->settings.show_welcome);
  EXPECT_TRUE(app->show_news);
  click("Don't show again", 24);
  EXPECT_TRUE(app->settings.show_welcome);

  click("Start Modelling", -40);
  EXPECT_FALSE(app->show_news);
}

TEST_F(NewsWindowTest, OptionsWindowChecksAndOffersTheInstall) {
  app->show_options = true;
  click("Check for Updates Now", 20, "Options");
  EXPECT_TRUE(app->updater.checking);
  settle();
  click("Download & Install Update", 20, "Options");
  EXPECT_TRUE(app->updater.installing);
  settle();
  EXPECT_EQ(app->updater.last_error, "Download failed: http status: 404");
}

}  // namespace
}  // namespace kvx
