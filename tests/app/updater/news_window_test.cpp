// The Info & News window: its sizes, its picture, what it shows for each
// state of the updater, and its buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/driver/driver_fixture.h"
#include "app/updater/test_server.h"
#include "ui/text.h"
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

// The devlog scrolled to its end as a user scrolls it, with the wheel and by
// dragging the scroll bar down: the list's last row is laid out inside the
// list's visible part, in every window size. The window's content is laid out
// in a window of its size with its texts logged (logging ends with a window).
class LoggedNewsTest : public NewsWindowTest {
 protected:
  // The texts of the last frame, and the list's last drawn glyph.
  struct Shown {
    std::string text;
    float last_glyph_top = 0, last_glyph_bottom = 0;
  };
  Shown shown;

  static ImGuiWindow* list() {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name).find("##devlog") != std::string_view::npos) return w;
    return nullptr;
  }

  // One frame of `body` in the window "logged" at the top left, `size` big
  // (a height of 0 fits the content), its texts logged.
  void logged_frame(ImVec2 size, const std::function<void()>& body, const std::function<void(ui::Frame&)>& fill = {}) {
    gui.frame(
        [&](ui::Frame& f) {
          f.begin_gui();
          ImGui::SetNextWindowPos(ImVec2(0, 0));
          ImGui::SetNextWindowSize(size);
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
          ImGui::Begin("logged", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
          ImGui::PopStyleVar();
          ImGui::LogToBuffer(0);
          body();
          shown.text = GImGui->LogBuffer.c_str();
          ImGui::LogFinish();
          ImGui::End();
        },
        fill);
    if (ImGuiWindow* w = list(); w && w->DrawList->VtxBuffer.Size >= 4) {
      // A glyph is a quad: its first vertex is a top corner, its third a bottom one.
      const ImDrawVert* v = w->DrawList->VtxBuffer.end() - 4;
      shown.last_glyph_top = v[0].pos.y;
      shown.last_glyph_bottom = v[2].pos.y;
    }
  }
  // A frame of the Info & News window's content.
  void news_frame(const std::function<void(ui::Frame&)>& fill = {}) {
    const ImVec2 size = news_window_size(ImGui::GetIO().DisplaySize);
    logged_frame(size, [&] { news_window_header(size.x, size.y, nullptr, app->updater, app->settings, app->show_news); },
                 fill);
  }

  // Frames until the list's scroll has held still for a few of them.
  template <class Fill>
  void scroll_until_still(Fill fill) {
    float was = -1;
    for (int i = 0, still = 0; i < 400 && still < 4; ++i) {
      news_frame(fill);
      ImGuiWindow* w = list();
      ASSERT_NE(w, nullptr);
      still = w->Scroll.y == was ? still + 1 : 0;
      was = w->Scroll.y;
    }
  }

  void expect_last_row_in_sight(const std::string& last_row) {
    ImGuiWindow* w = list();
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->Scroll.y, 0.0f);
    EXPECT_EQ(w->Scroll.y, w->ScrollMax.y);
    EXPECT_NE(shown.text.find(last_row), std::string::npos) << "at scroll " << w->Scroll.y << " of " << w->ScrollMax.y
                                                           << ":\n" << shown.text;
    EXPECT_GE(shown.last_glyph_top, w->InnerClipRect.Min.y);
    EXPECT_LE(shown.last_glyph_bottom, w->InnerClipRect.Max.y + 1.0f);
  }

  void open_at_top() {
    for (int i = 0; i < 4; ++i) news_frame();
    ImGuiWindow* w = list();
    ASSERT_NE(w, nullptr);
    ImGui::SetScrollY(w, 0.0f);
    news_frame();
    ASSERT_EQ(w->Scroll.y, 0.0f);
  }
};

TEST_F(LoggedNewsTest, TheDevlogScrollsToItsLastRowByTheWheelAndTheScrollBar) {
  // Ten releases of three notes each; a hundred kept entries and more left out.
  std::vector<DevlogEntry> releases;
  for (int minor = 20; minor >= 11; --minor)
    releases.push_back({fmt::format("0.{}.0", minor), "2027-01-02",
                        {fmt::format("first of {}", minor), fmt::format("second of {}", minor),
                         fmt::format("third of {}", minor)}});
  std::string hundred = R"({"version":"0.2.0","devlog":[)";
  for (int i = 0; i < 130; ++i) hundred += fmt::format(R"({}["{}.0","",["note of {}"]])", i ? "," : "", i, i);
  hundred += "]}";
  auto many = read_manifest(hundred);
  ASSERT_TRUE(many.ok()) << many.error();
  ASSERT_EQ(many->devlog.size(), MAX_DEVLOG_ENTRIES);
  struct Case {
    const char* what;
    UpdateManifest manifest;
    std::string last_row;
  };
  const Case cases[] = {
      {"ten releases", UpdateManifest{"0.2.0", "", "", releases}, "\u2022 third of 11"},
      {"a hundred entries", *many, "\u2026and 30 more entries"},
  };
  for (const Case& c : cases)
    for (ImVec2 screen : {ImVec2(1600, 960), ImVec2(960, 600), ImVec2(1600, 1400)}) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", c.what, screen.x, screen.y));
      gui.io().DisplaySize = screen;
      app->updater.manifest = c.manifest;

      // The wheel, turned over the list.
      open_at_top();
      ImGuiWindow* w = list();
      ASSERT_NE(w, nullptr);
      gui.pointer(w->Rect().GetCenter(), false);
      scroll_until_still([](ui::Frame& f) { f.input.push_pointer_wheel(-3.0f); });
      expect_last_row_in_sight(c.last_row);

      // The scroll bar's grab, dragged from its top (inside the bar's inset)
      // to below the list.
      open_at_top();
      w = list();
      const ImRect bar = ImGui::GetWindowScrollbarRect(w, ImGuiAxis_Y);
      ASSERT_TRUE(w->ScrollbarY) << "the list scrolls";
      const float x = bar.GetCenter().x;
      gui.pointer(ImVec2(x, bar.Min.y + 6), false);
      news_frame();
      gui.pointer(ImVec2(x, bar.Min.y + 6), true);
      news_frame();
      for (int i = 1; i <= 8; ++i) {
        gui.pointer(ImVec2(x, bar.Min.y + 6 + (bar.GetHeight() + 200) * i / 8), true);
        news_frame();
      }
      scroll_until_still([](ui::Frame&) {});
      gui.pointer(ImVec2(x, bar.Max.y + 200), false);
      news_frame();
      news_frame();
      expect_last_row_in_sight(c.last_row);
      gui.pointer(ImVec2(-100, -100), false);
    }
}

// Vertices of the windows named `prefix`… drawn with the font's fallback
// glyph (a "?" or a box), which stands for a code point the font lacks.
int fallback_vertices(const char* prefix) {
  int n = 0;
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::string_view(w->Name).starts_with(prefix))
      for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
          if (const ImFontGlyph* fallback = font->FallbackGlyph)
            n += v.uv.x == fallback->U0 && v.uv.y == fallback->V0;
  return n;
}

// A pictogram in outside text is painted as its icon wherever the text shows
// (the menu-bar notice and its hover text, Info & News, Options), never as
// the font's fallback glyph; the Options version line too long for the window
// is cut with a "…" inside it.
TEST_F(LoggedNewsTest, PictogramsArePaintedEverywhereAndTheOptionsLineIsCutWithAMark) {
  use_program_fonts();
  const std::string version = "0.3.\U0001F512" + std::string(40, 'W');
  const std::string note = "Locked \U0001F512 files";
  app->updater.manifest = UpdateManifest{version, "", "https://h/k.zip", {DevlogEntry{"0.3", "", {note}}}};

  // The notice in the menu bar, hovered, and its hover text.
  frame();
  ImGuiWindow* bar = test::HeadlessGui::window("top_panel");
  ASSERT_NE(bar, nullptr);
  const ImGuiID notice = ImHashStr("##update_notice", 0, ImHashStr("##menubar", 0, bar->ID));
  bool hovered = false;
  for (float x = bar->Pos.x + bar->Size.x - 2; x > bar->Pos.x && !hovered; x -= 6) {
    gui.pointer(ImVec2(x, bar->Pos.y + ImGui::GetFrameHeight() * 0.5f), false);
    frame();
    hovered = GImGui->HoveredId == notice;
  }
  ASSERT_TRUE(hovered);
  frame();
  EXPECT_NE(test::HeadlessGui::window("##Tooltip_00"), nullptr) << "the hover text shows";
  EXPECT_EQ(fallback_vertices("##Tooltip_"), 0) << "the hover text";
  EXPECT_EQ(fallback_vertices("top_panel"), 0) << "the notice";
  gui.pointer(ImVec2(-100, -100), false);

  // Info & News: the offer and the note.
  for (int i = 0; i < 3; ++i) news_frame();
  EXPECT_NE(shown.text.find(note), std::string::npos) << shown.text;
  EXPECT_NE(shown.text.find("Update available: v0.3.\U0001F512W"), std::string::npos) << shown.text;
  EXPECT_EQ(fallback_vertices("logged"), 0) << "Info & News";

  // Options, as wide as its window: the line ends with "…" inside it.
  constexpr float OPTIONS_WIDTH = 380;
  for (int i = 0; i < 3; ++i)
    logged_frame(ImVec2(OPTIONS_WIDTH, 0), [&] { options_window_ui(app->settings, app->show_news, app->updater); });
  EXPECT_EQ(fallback_vertices("logged"), 0) << "Options";
  const size_t at = shown.text.find("New version available: v");
  ASSERT_NE(at, std::string::npos) << shown.text;
  const std::string line = shown.text.substr(at, shown.text.find('\n', at) - at);
  EXPECT_TRUE(line.ends_with("\u2026")) << line;
  EXPECT_TRUE(line.starts_with("New version available: v0.3.\U0001F512W")) << line;
  float width = 0;
  gui.frame([&](ui::Frame& f) {
    f.begin_gui();
    width = ui::text_width(line);
  });
  EXPECT_LE(width, OPTIONS_WIDTH) << line;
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
