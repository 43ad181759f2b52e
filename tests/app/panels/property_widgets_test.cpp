// The shared number editors: clamping when shown, typed and dragged values,
// non-finite input, and the short number text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/panels/panel_fixture.h"
#include "panels/property_widgets.h"

namespace kvx {
namespace {

using test::PanelTest;

TEST(FormatNumber, WholeNumbersTwoDecimalsAndSpecialValues) {
  const std::pair<float, const char*> cases[] = {
      {5.0f, "5"},     {4.9995f, "5"},      {0.5f, "0.5"},         {2.25f, "2.25"},
      {10.004f, "10"}, {-2.0f, "-2"},       {12.25f, "12.25"},     {-0.0004f, "0"},
      {3.0e9f, "2147483647"}, {-3.0e9f, "-2147483648"}, {1.2f, "1.2"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(format_number(v), text) << v;
}

TEST(SliderRule, ClampsAndRoundsToTwoDecimals) {
  EXPECT_EQ(slider_rule(0.337f, 0, 1), 0.34f);
  EXPECT_EQ(slider_rule(0.01f, 0.04f, 1), 0.04f);
  EXPECT_EQ(slider_rule(8.0f, 0, 5), 5.0f);
  EXPECT_EQ(slider_rule(0.125f, 0, 1), 0.13f);  // halves away from zero
  EXPECT_EQ(slider_rule(std::numeric_limits<float>::quiet_NaN(), 0.2f, 4), 0.2f);
  EXPECT_EQ(slider_rule(std::numeric_limits<float>::infinity(), 0, 1), 1.0f);
  // Stable: a kept value is kept again.
  for (float v : {0.04f, 0.34f, 0.45f, 0.02f, 0.1f, 11.99f})
    EXPECT_EQ(slider_rule(slider_rule(v, 0.02f, 12), 0.02f, 12), slider_rule(v, 0.02f, 12));
}

TEST_F(PanelTest, FixtureFindsAndTypesIntoFields) {
  NodeId id = add_shape({Shape::Sphere{10}});
  frames(2);
  ASSERT_TRUE(exists({"Shape", "shape_grid", "radius", "##v"}));
  ASSERT_TRUE(type_into({"Shape", "shape_grid", "radius", "##v"}, "25"));
  EXPECT_EQ(std::get<Shape::Sphere>(node(id).as<NodeKind::Primitive>()->shape.v).radius, 25.0f);
}

}  // namespace
}  // namespace kvx
