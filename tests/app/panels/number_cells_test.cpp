// Number cells too narrow for their number, drawn with the program's own
// fonts: what a cell shows is the start of its whole text and a "…" (the digits
// cut, never rounded up), or the whole text; a zero never bears a sign.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "app/panels/panel_fixture.h"
#include "app/ui/program_faces.h"
#include "panels/property_widgets.h"

namespace kvx {
namespace {

const std::string MARK = "\u2026";

class NumberCellTest : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(test::use_program_faces(gui.io()));
  }

  // The text a drag value shows in a cell `width` points wide.
  std::string shown(float value, const char* prefix, const char* suffix, float width) {
    std::string text;
    gui.frame([&](ui::Frame& f) {
      f.begin_gui();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width + 200, 100));
      ImGui::Begin("cells");
      ImGui::LogToBuffer(0);
      DragValue d;
      d.value = &value;
      d.prefix = prefix;
      d.suffix = suffix;
      d.place("cell", width);
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    });
    // The log frames a field's text as "{ text }".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.starts_with("{ ") && text.ends_with(" }")) text = text.substr(2, text.size() - 4);
    return text;
  }
};

TEST_F(NumberCellTest, AShortenedCellShowsTheStartOfItsWholeTextAndAMark) {
  // The narrowest number cell: one of three in the Size row of the right
  // panel at its smallest width.
  gui.panels.sizes[RIGHT_PANEL.id] = RIGHT_PANEL.min_width;
  add_shape({Shape::Box{{10, 10, 10}}});
  frames(3);
  const auto cell = rect_of(scroll_window(), id_of({"Shape", "shape_grid", "Size", "x", "##v"}));
  ASSERT_TRUE(cell);
  const float narrowest = cell->GetWidth();
  ASSERT_GT(narrowest, 10.0f);

  const struct {
    float value;
    const char* suffix;
    const char* whole;  // shown where there is room
  } cases[] = {
      {18.848f, " mm", "X 18.848 mm"},  {99.96f, " mm", "X 99.96 mm"},  {-0.0004f, " mm", "X 0 mm"},
      {123456.7f, " mm", "X 123456.703 mm"}, {18.848f, "\u00b0", "X 18.848\u00b0"}, {-0.0004f, "\u00b0", "X 0\u00b0"},
      {-512.125f, "", "X -512.125"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.value, "X ", c.suffix, 1000), c.whole);
    const std::string s = shown(c.value, "X ", c.suffix, narrowest);
    if (s == c.whole) continue;
    // The unit gave way: the number is still whole.
    if (*c.suffix && std::string_view(c.whole).ends_with(c.suffix) &&
        s == std::string_view(c.whole).substr(0, std::strlen(c.whole) - std::strlen(c.suffix)))
      continue;
    ASSERT_TRUE(s.ends_with(MARK)) << c.whole << " shown as " << s;
    const std::string start = s.substr(0, s.size() - MARK.size());
    // The start of the whole text, or of its number once the prefix gave way.
    const std::string_view number = std::string_view(c.whole).substr(2);
    const std::string_view digits = number.substr(0, number.find_first_of(". \xc2"));
    const bool prefixed = start.starts_with("X ");
    const std::string_view cut = prefixed ? std::string_view(start).substr(2) : std::string_view(start);
    EXPECT_TRUE(number.starts_with(cut)) << c.whole << " shown as " << s;
    EXPECT_TRUE(cut.starts_with(digits)) << c.whole << " shown as " << s << ": the digits before the point stay";
    EXPECT_FALSE(start.ends_with(".") || start.ends_with("-")) << c.whole << " shown as " << s;
  }
  // Where the whole cannot fit, a cell cuts: the long numbers at the narrowest cell.
  for (float v : {123456.7f, -1234.567f, 10000.25f})
    EXPECT_TRUE(shown(v, "X ", " mm", narrowest).ends_with(MARK)) << v;
  // As the cell narrows: the unit (the number left is whole, so no mark),
  // then digit by digit the decimals, never rounded up (99.96 is never
  // "100…"), then the axis letter; the digits before the point always stay
  // (20 mm is never "Z 2…").
  struct Narrowing {
    float value;
    const char* prefix;
    std::vector<std::string> steps;  // widest first
  };
  const Narrowing narrowing[] = {
      {99.96f, "X ", {"X 99.96 mm", "X 99.96", "X 99.9" + MARK, "X 99" + MARK, "99" + MARK}},
      {20.0f, "Z ", {"Z 20 mm", "Z 20", "20" + MARK}},
      {-512.125f, "Y ", {"Y -512.125 mm", "Y -512.125", "Y -512.12" + MARK, "Y -512.1" + MARK, "Y -512" + MARK,
                         "-512" + MARK}},
  };
  for (const Narrowing& n : narrowing) {
    size_t step = 0;
    for (float w = 140; w > 4; w -= 1) {
      const std::string s = shown(n.value, n.prefix, " mm", w);
      while (step < n.steps.size() && s != n.steps[step]) ++step;
      ASSERT_LT(step, n.steps.size()) << n.steps[0] << " at " << w << " points: " << s;
    }
    EXPECT_EQ(step, n.steps.size() - 1) << n.steps[0] << ": the narrowest keeps the digits before the point";
  }
}

// A placed part's rotation of -0.0004° shows as 0° in the Transform section.
TEST_F(NumberCellTest, ARotationNextToZeroShowsAsAnUnsignedZero) {
  const NodeId id = add_shape({Shape::Sphere{5}});
  node(id).transform.rotation_deg = {-0.0004f, 0.0f, -0.0f};
  frames(2);
  const std::string text = shown_text();
  EXPECT_NE(text.find("X 0\u00b0"), std::string::npos) << text;
  EXPECT_EQ(text.find("-0"), std::string::npos) << text;
  EXPECT_EQ(node(id).transform.rotation_deg.x, -0.0004f);  // showing it does not change it
}

}  // namespace
}  // namespace kvx
