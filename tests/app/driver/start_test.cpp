// App::new with the shell's creation context, without a window: the symbol
// font, the style and the renderer come before the window-less start-up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/ui/headless_gui.h"
#include "base/safe_write.h"
#include "driver/driver.h"
#include "support/temp_dir.h"
#include "ui/fonts.h"
#include "viewport/viewport.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

class StartTest : public ::testing::Test {
 protected:
  test::HeadlessGui gui;
  ui::GpuState gpu;
  ui::FontDefinitions fonts;
  ui::CreationContext cc;
  test::TempDir dir;

  void SetUp() override {
    gpu.renderer = "Test Adapter";
    gpu.version = "4.3 Core";
    cc.gui = ImGui::GetCurrentContext();
    cc.gpu = &gpu;
    cc.fonts = &fonts;
    cc.args = {"kestrova"};
  }
  void TearDown() override { unsetenv("WINDIR"); }
};

TEST_F(StartTest, WithoutTheRendererStartUpStopsWithAMessage) {
  cc.gpu = nullptr;
  auto app = new_app(cc);
  ASSERT_FALSE(app.ok());
  EXPECT_NE(app.error().find("requires"), std::string::npos);
}

TEST_F(StartTest, StyleRendererAndAMissingCommandLineFile) {
  cc.args = {"kestrova", (dir / "missing.kvx").string(), "ignored"};
  auto app = new_app(cc);
  ASSERT_TRUE(app.ok()) << app.error();
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_EQ(s.ItemSpacing.x, 6.0f);
  EXPECT_EQ(s.ItemSpacing.y, 5.0f);
  EXPECT_EQ(s.FramePadding.x, 7.0f);
  EXPECT_FLOAT_EQ(fonts.size + 2 * s.FramePadding.y, 22.0f);  // widget height
  EXPECT_EQ(s.Colors[ImGuiCol_WindowBg].x, 36 / 255.0f);
  EXPECT_EQ((*app)->renderer_text, "Test Adapter (OpenGL 4.3 Core)");
  EXPECT_TRUE(gpu.resources.get<ViewportRenderer>());
  // The missing file is named on the status line, as File → Open names it;
  // the start-up document stays.
  EXPECT_FALSE((*app)->project_path);
  ASSERT_TRUE((*app)->status);
  EXPECT_TRUE((*app)->status->is_error);
  EXPECT_TRUE((*app)->status->text.starts_with("Could not open " + (dir / "missing.kvx").string() + ": "))
      << (*app)->status->text;
  EXPECT_EQ(window_title_text(**app), "Untitled — Kestrova");
  EXPECT_TRUE((*app)->history.undo.empty());
}

TEST_F(StartTest, SymbolFontFromTheWindowsFontFolderExactly) {
  auto sans = ui::find_font_file("DejaVu Sans");
  if (!sans) GTEST_SKIP() << "no installed font to stand in";
  fs::create_directories(dir / "Fonts");
  fs::copy_file(*sans, dir / "Fonts" / "seguisym.ttf");
  setenv("WINDIR", dir.path.c_str(), 1);
  ASSERT_TRUE(new_app(cc).ok());
  ASSERT_EQ(fonts.fallbacks.size(), 1u);
  EXPECT_EQ(fonts.fallbacks[0].name, "segoe-ui-symbol");
  EXPECT_EQ(fonts.fallbacks[0].bytes->size(), fs::file_size(*sans));

  // A Windows folder without the file adds nothing, and is not replaced by another font.
  fonts.fallbacks.clear();
  fs::remove(dir / "Fonts" / "seguisym.ttf");
  ASSERT_TRUE(new_app(cc).ok());
  EXPECT_TRUE(fonts.fallbacks.empty());
}

// The atlas stops the program on bytes that are not a font, so a damaged file
// in the font folder must never reach it.
TEST_F(StartTest, ADamagedSymbolFontIsLeftOut) {
  auto sans = ui::find_font_file("DejaVu Sans");
  if (!sans) GTEST_SKIP() << "no installed font to stand in";
  auto whole = read_file(*sans, 64u << 20);
  ASSERT_TRUE(whole.ok());
  fs::create_directories(dir / "Fonts");
  setenv("WINDIR", dir.path.c_str(), 1);
  const std::pair<const char*, std::string> damaged[] = {
      {"empty", ""},
      {"not a font", std::string(4096, '\x5a')},
      {"cut after the table directory", whole->substr(0, 2048)},
      {"font tag, nothing else", std::string("\x00\x01\x00\x00", 4) + std::string(60, '\0')},
  };
  for (const auto& [what, bytes] : damaged) {
    ASSERT_TRUE(write_file_atomic(dir / "Fonts" / "seguisym.ttf", bytes).ok());
    fonts = ui::default_font_definitions();
    ASSERT_TRUE(new_app(cc).ok()) << what;
    EXPECT_TRUE(fonts.fallbacks.empty()) << what;
    ImFontAtlas atlas;
    ui::add_fonts(atlas, fonts);
    EXPECT_TRUE(atlas.Build()) << what;
  }
}

TEST_F(StartTest, FontsBuildWithTheFallbackMergedIntoBothFamilies) {
  fonts = ui::default_font_definitions();
  if (auto f = symbol_font()) fonts.fallbacks.push_back(*f);
  ImFontAtlas atlas;
  ui::Fonts built = ui::add_fonts(atlas, fonts);
  ASSERT_TRUE(atlas.Build());
  ASSERT_NE(built.proportional, nullptr);
  ASSERT_NE(built.monospace, nullptr);
  EXPECT_NE(built.proportional->FindGlyphNoFallback(U'—'), nullptr);
  if (!fonts.fallbacks.empty()) {
    EXPECT_NE(built.proportional->FindGlyphNoFallback(0x2699), nullptr);  // gear, from the fallback
    EXPECT_NE(built.monospace->FindGlyphNoFallback(0x2699), nullptr);
  }
}

}  // namespace
}  // namespace kvx
