// What a user reads of values and names in the two window sizes the program is
// made for, with the side panels as they start: the number cells of the
// properties panel show their whole values, and a name cut to fit its row,
// card or heading shows whole on hover. Read from the glyphs drawn, with the
// program's own fonts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/layout/layout_fixture.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "support/drop_part.h"

namespace kvx {
namespace {

const std::string MARK = "\u2026";
// The catalogue part placed by hand: its name is among the longest.
constexpr std::string_view PLACED_PART = "aviation_connector";
const test::Screen SCREENS[] = {{{1600, 960}, "default"}, {{960, 600}, "default"}};

class WholeTexts : public test::LayoutTest {
 protected:
  // The start-up scene, its first shape a Rounded Box of 100 × 50 × 26 mm,
  // with the catalogue's aviation port dropped on it and moved and turned by
  // hand.
  NodeId box = 0, placed = 0;

  void SetUp() override {
    LayoutTest::SetUp();
    Document& d = app->document;
    Node& body = d.nodes.front().children()->front();
    body.kind = NodeKind{NodeKind::Primitive{Shape{Shape::RoundBox{{100, 50, 26}, 4}}}};
    box = body.id;
    placed = test::drop_part(d, PLACED_PART, 5, 5);
    ASSERT_NE(placed, 0u);
    Transform& t = find_mut(d, placed)->transform;
    t.translation = {61.23f, -23.79f, 20.82f};
    t.rotation_deg = {-12.5f, 47.25f, -133.75f};
  }

  // The active window of that name, else the first whose name holds it (a
  // child window's name holds its parent's and its own id).
  static ImGuiWindow* window_named(std::string_view part) {
    if (ImGuiWindow* w = active_window(std::string(part).c_str())) return w;
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
  }

  // The texts of the number and text fields of the properties panel, each
  // read where it is seen whole: the panel scrolled down from the top.
  std::vector<std::string> field_texts() {
    std::vector<std::string> texts;
    for (int step = 0; step < 40; ++step) {
      recorded_frame();
      ImGuiWindow* panel = window_named("##props_scroll");
      if (!panel) break;
      for (const test::RecordedItem& it : test::recorded_items()) {
        ImRect seen = it.clip;
        seen.ClipWithFull(panel->InnerClipRect);
        if (it.window != panel || !it.focusable || !seen.Contains(it.rect)) continue;
        std::string text = glyphs->text_in(*ImGui::GetDrawData(), panel->Name, it.rect);
        if (!text.empty()) text.pop_back();  // one line
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
      }
      if (panel->Scroll.y >= panel->ScrollMax.y) break;
      ImGui::SetScrollY(panel, panel->Scroll.y + panel->InnerRect.GetHeight() * 0.5f);
    }
    ImGuiWindow* panel = window_named("##props_scroll");
    if (panel) ImGui::SetScrollY(panel, 0);
    return texts;
  }

  // The text of the hover box shown in the last frame, or none.
  std::string hover_text() const {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip))
        return glyphs->text_in(*ImGui::GetDrawData(), w->Name, w->Rect());
    return {};
  }

  // Moves the pointer down the window `part` in steps (at each of the
  // horizontal places given, as fractions of its width) until a hover box
  // holds `whole`; answers what was drawn in the window where it was found.
  std::optional<std::string> hover_until_shown(std::string_view part, const std::string& whole,
                                               std::initializer_list<float> across = {0.5f}) {
    ImGuiWindow* w = window_named(part);
    if (!w) return std::nullopt;
    const ImRect r = w->InnerClipRect;
    const std::string owner = w->Name;
    for (float fx : across)
      for (float y = r.Min.y + 2; y < r.Max.y; y += 4) {
        gui.pointer(ImVec2(r.Min.x + r.GetWidth() * fx, y), false);
        frame();
        frame();
        if (hover_text().find(whole) == std::string::npos) continue;
        return glyphs->text_in(*ImGui::GetDrawData(), owner, r);
      }
    return std::nullopt;
  }
};

TEST_F(WholeTexts, NumberCellsShowTheirWholeValuesAtBothWindowSizes) {
  const struct {
    NodeId id;
    std::vector<std::string> values;
  } nodes[] = {
      {box, {"X 100 mm", "Y 50 mm", "Z 26 mm", "4 mm", "X 0", "Y 0", "Z 12"}},
      {placed, {"X 61.23", "Y -23.79", "Z 20.82", "X -12.5\u00b0", "Y 47.25\u00b0", "Z -133.75\u00b0", "1"}},
  };
  for (const test::Screen& s : SCREENS) {
    use_screen(s);
    for (const auto& n : nodes) {
      app->selection = n.id;
      const std::vector<std::string> texts = field_texts();
      std::string all;
      for (const std::string& t : texts) all += "[" + t + "] ";
      for (const std::string& v : n.values)
        EXPECT_NE(std::find(texts.begin(), texts.end(), v), texts.end()) << where(s) << ": no cell shows " << v
                                                                          << "; the cells show " << all;
      for (const std::string& t : texts) EXPECT_EQ(t.find(MARK), std::string::npos) << where(s) << ": " << t;
    }
  }
}

// In the narrowest left panel: the placed part's row in the scene tree, its
// component's row, the placing heading and a part card.
TEST_F(WholeTexts, ANameCutToFitShowsWholeOnHover) {
  use_screen({{960, 600}, "min"});
  app->selection.reset();
  const std::string part(find_part(PLACED_PART)->name);
  const struct {
    const char* what;
    LeftTab tab;
    const char* window;  // the part of its name to look for
    std::string whole;
    std::initializer_list<float> across;
  } cases[] = {
      {"tree row", LeftTab::Scene, "##scene_scroll", part + "\n", {0.5f}},
      {"component row", LeftTab::Scene, "##scene_scroll", part + " (\u00d71)", {0.5f}},
      {"placing heading", LeftTab::PartsLibrary, "left_panel", "Placing: Knurled Rotary Dial", {0.3f}},
      {"part card", LeftTab::PartsLibrary, "##parts_scroll", part + "\n", {0.25f, 0.75f}},
  };
  for (const auto& c : cases) {
    app->left_tab = c.tab;
    app->placing = c.tab == LeftTab::PartsLibrary ? std::optional(PlaceTarget{PlaceTarget::Part{"rotary_knob"}})
                                                  : std::nullopt;
    recorded_frame();
    const std::optional<std::string> drawn = hover_until_shown(c.window, c.whole, c.across);
    ASSERT_TRUE(drawn) << c.what << ": no hover box shows " << c.whole;
    // Drawn cut where it stands: the whole shows only on hover.
    const std::string first_line = c.whole.substr(0, c.whole.find('\n'));
    EXPECT_EQ(drawn->find(first_line), std::string::npos) << c.what << " is not cut: " << *drawn;
    gui.pointer(ImVec2(-100, -100), false);
  }
}

}  // namespace
}  // namespace kvx
