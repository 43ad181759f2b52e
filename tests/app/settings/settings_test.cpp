/*
 * Checks how Settings are written to and read from one line of the notation: the defaults, the
 * exact default text, round trips of extreme values, enumeration names, path escaping, refusal of
 * text that is not UTF-8, and the reader's rules on keys, types and nesting. expect_same compares
 * every field, and floats by their bits, so signed zeros and NaNs must survive. The reader starts
 * from default Settings and overrides only the keys it finds, which is why ReaderTable states each
 * expected result as a change made to the defaults.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "settings/settings.h"

namespace kvx {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Field by field, floats by their bits.
void expect_same(const Settings& a, const Settings& b) {
  // Comparing bits makes a NaN equal to a NaN of the same sign, which == would reject.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(a.camera.target[i]), bits(b.camera.target[i]));
  EXPECT_EQ(bits(a.camera.yaw), bits(b.camera.yaw));
  EXPECT_EQ(bits(a.camera.pitch), bits(b.camera.pitch));
  EXPECT_EQ(bits(a.camera.distance), bits(b.camera.distance));
  EXPECT_EQ(bits(a.camera.fov_y), bits(b.camera.fov_y));
  EXPECT_EQ(a.camera.ortho, b.camera.ortho);
  EXPECT_EQ(a.grid, b.grid);
  EXPECT_EQ(bits(a.grid_size), bits(b.grid_size));
  EXPECT_EQ(a.grid_auto, b.grid_auto);
  EXPECT_EQ(a.grid_snap, b.grid_snap);
  EXPECT_EQ(a.show_all_surface_grids, b.show_all_surface_grids);
  EXPECT_EQ(a.shadows, b.shadows);
  EXPECT_EQ(a.ao, b.ao);
  EXPECT_EQ(a.aa_samples, b.aa_samples);
  EXPECT_EQ(a.gizmo_mode, b.gizmo_mode);
  EXPECT_EQ(a.matcap_mode, b.matcap_mode);
  EXPECT_EQ(a.export_.format, b.export_.format);
  EXPECT_EQ(bits(a.export_.voxel_size), bits(b.export_.voxel_size));
  EXPECT_EQ(a.export_.dual_contouring, b.export_.dual_contouring);
  EXPECT_EQ(a.export_.project, b.export_.project);
  EXPECT_EQ(a.export_.y_up, b.export_.y_up);
  EXPECT_EQ(a.export_.unit, b.export_.unit);
  EXPECT_EQ(a.recent, b.recent);
  EXPECT_EQ(a.show_welcome, b.show_welcome);
  EXPECT_EQ(a.auto_check_updates, b.auto_check_updates);
  EXPECT_EQ(a.update_url, b.update_url);
  EXPECT_EQ(a.update_public_key, b.update_public_key);
}

// Fields appear in a fixed order with no spaces; the line stops inside the update_url string so
// that the test can append default_update_url() and the rest.
constexpr const char* kDefaultLine =
    "(camera:(target:(0.0,0.0,15.0),yaw:-1.0471976,pitch:0.43633232,distance:140.0,fov_y:0.61086524,ortho:false),"
    "grid:true,grid_size:5.0,grid_auto:false,grid_snap:false,show_all_surface_grids:false,shadows:true,ao:true,"
    "aa_samples:2,gizmo_mode:Translate,matcap_mode:0,export:(format:Stl,voxel_size:0.3,dual_contouring:true,"
    "project:true,y_up:false,unit:Millimetre),recent:[],show_welcome:true,auto_check_updates:true,update_url:\"";

// Each default is a double expression rounded once to float: -π/3 for yaw, 5π/36 for pitch and
// 7π/36 for fov_y.
TEST(Settings, DefaultsAreTheNearestSinglePrecisionValues) {
  Settings s;
  EXPECT_EQ(s.camera.yaw, static_cast<float>(-M_PI / 3));
  EXPECT_EQ(s.camera.pitch, static_cast<float>(5 * M_PI / 36));
  EXPECT_EQ(s.camera.fov_y, static_cast<float>(7 * M_PI / 36));
  EXPECT_EQ(s.export_.voxel_size, static_cast<float>(0.3));
  EXPECT_TRUE(s.recent.empty());
  EXPECT_TRUE(s.update_url.starts_with("https://"));
  EXPECT_TRUE(s.update_url.ends_with("/updates.json"));
}

TEST(Settings, DefaultTextIsTheExactLineAndReadsBack) {
  auto text = write_settings(Settings{});
  ASSERT_TRUE(text.ok());
  // The whole default text must match byte for byte, so changing a default or the field order
  // changes this line.
  EXPECT_EQ(*text, std::string(kDefaultLine) + default_update_url() + "\",update_public_key:\"\")");
  auto back = read_settings(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  expect_same(*back, Settings{});
}

TEST(Settings, AnySettingsSurviveWriteAndRead) {
  Settings s;
  // Camera fields in order: target, yaw, pitch, distance, fov_y and ortho, here filled with
  // infinities, NaN and values in exponent range.
  s.camera = {{1e-5f, -1e16f, std::numeric_limits<float>::infinity()}, -std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::quiet_NaN(), -2.5e-7f, 1e16f, true};
  s.grid = false;
  s.grid_size = 0.1f;
  s.grid_auto = s.grid_snap = s.show_all_surface_grids = true;
  s.shadows = s.ao = false;
  // 255 is the top of aa_samples' range; 256 is refused when read.
  s.aa_samples = 255;
  s.gizmo_mode = GizmoMode::Scale;
  s.matcap_mode = 18446744073709551615ull;
  s.export_ = {MeshFormat::Glb, 1e-5f, false, false, true, Unit::Inch};
  // Paths with backslashes, UTF-8, double quotes, a tab and an empty entry all have to survive
  // quoting.
  s.recent = {"C:\\Work\\a.kvx", "/home/u/\xC3\xA9t\xC3\xA9 \"q\".kvx", "tab\there", ""};
  s.show_welcome = s.auto_check_updates = false;
  s.update_url = "https://example.test/x?a='1'&b=\xE2\x80\x8B";
  s.update_public_key = "AXeaUYCbZqn/e8Np9pfxi00DQR7SC8wWdWnllWFBwcQ=";
  auto text = write_settings(s);
  ASSERT_TRUE(text.ok());
  // Control characters in strings are escaped, so the text always stays on one line.
  EXPECT_EQ(text->find('\n'), std::string::npos);
  auto back = read_settings(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  expect_same(*back, s);
  // A NaN keeps its sign.
  s.camera.pitch = -std::numeric_limits<float>::quiet_NaN();
  back = read_settings(*write_settings(s));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(std::isnan(back->camera.pitch) && std::signbit(back->camera.pitch));
}

// Each enumeration value is stored under its own name, and that name reads back.
TEST(Settings, EnumerationValuesAreWrittenByName) {
  // Each name is searched for together with its neighbouring punctuation, so it matches only in
  // the intended field, and the text is then read back.
  auto check = [](auto set, const char* written) {
    Settings s;
    set(s);
    auto text = write_settings(s);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find(written), std::string::npos) << written << " in " << *text;
    auto back = read_settings(*text);
    ASSERT_TRUE(back.ok()) << written;
    expect_same(*back, s);
  };
  check([](Settings& s) { s.gizmo_mode = GizmoMode::Translate; }, ",gizmo_mode:Translate,");
  check([](Settings& s) { s.gizmo_mode = GizmoMode::Rotate; }, ",gizmo_mode:Rotate,");
  check([](Settings& s) { s.gizmo_mode = GizmoMode::Scale; }, ",gizmo_mode:Scale,");
  check([](Settings& s) { s.export_.format = MeshFormat::Stl; }, "(format:Stl,");
  check([](Settings& s) { s.export_.format = MeshFormat::Obj; }, "(format:Obj,");
  check([](Settings& s) { s.export_.format = MeshFormat::Glb; }, "(format:Glb,");
  check([](Settings& s) { s.export_.unit = Unit::Millimetre; }, ",unit:Millimetre)");
  check([](Settings& s) { s.export_.unit = Unit::Centimetre; }, ",unit:Centimetre)");
  check([](Settings& s) { s.export_.unit = Unit::Metre; }, ",unit:Metre)");
  check([](Settings& s) { s.export_.unit = Unit::Inch; }, ",unit:Inch)");
}

TEST(Settings, RecentPathsAreWrittenWithDoubledBackslashes) {
  Settings s;
  s.recent = {"C:\\Work\\a.kvx", "D:\\b.kvx"};
  auto text = write_settings(s);
  ASSERT_TRUE(text.ok());
  // The raw string shows each backslash doubled in the written text.
  EXPECT_NE(text->find(R"(recent:["C:\\Work\\a.kvx","D:\\b.kvx"],)"), std::string::npos) << *text;
}

TEST(Settings, PathThatIsNotUtf8FailsTheWholeText) {
  Settings s;
  s.recent = {"/ok.kvx", std::string("/bad\xff.kvx")};
  auto text = write_settings(s);
  ASSERT_FALSE(text.ok());
  // One bad path fails the whole write with this message; the entry is not dropped quietly.
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

// What each text reads as: the default settings with the changes the lambda makes,
// or (when `fails`) a read error.
struct ReadCase {
  const char* text;
  bool fails;
  // Null exactly when fails is true, since it is never called then.
  void (*change)(Settings&);
};

TEST(Settings, ReaderTable) {
  // Rules shown: unknown keys are skipped whatever they hold; a repeated key, known or not, fails
  // at any level; a type name is optional but must be the expected one; keys and enumeration names
  // match by case; an enumeration is a bare name, not a string; integers fill float fields but not
  // bools; a camera record must be complete while export may be partial; a target needs exactly
  // three numbers.
  const ReadCase cases[] = {
      {"()", false, [](Settings&) {}},
      {"Settings()", false, [](Settings&) {}},
      {"Foo()", true, nullptr},
      {"(grid:false)", false, [](Settings& s) { s.grid = false; }},
      {"(grid:false,extra:[1,2])", false, [](Settings& s) { s.grid = false; }},
      {"(extra:Some((a:{\"k\":[(1,2),'c']})),grid:false)", false, [](Settings& s) { s.grid = false; }},
      {"(Grid:false)", false, [](Settings&) {}},  // keys match by case: an unknown key
      {"(grid_snap:true,grid_snap:true)", true, nullptr},
      {"(extra:1,grid:false,extra:2)", true, nullptr},  // any key twice, known or not
      {"(export:(note:1,note:1))", true, nullptr},
      // inf and NaN are names where a key stands.
      {"(NaN:1,inf:[2],grid:false)", false, [](Settings& s) { s.grid = false; }},
      {"(camera:(inf:0,target:(inf,NaN,-inf),yaw:0,pitch:0,distance:1,fov_y:1,ortho:true))", false,
       [](Settings& s) { s.camera = {{INFINITY, NAN, -INFINITY}, 0, 0, 1, 1, true}; }},
      {"(camera:(yaw:0.5))", true, nullptr},
      {"(export:(y_up:true))", false, [](Settings& s) { s.export_.y_up = true; }},
      {"(export:ExportSettings(y_up:true))", false, [](Settings& s) { s.export_.y_up = true; }},
      {"(export:Export(y_up:true))", true, nullptr},
      {"(gizmo_mode:translate)", true, nullptr},
      {"(gizmo_mode:Rotate)", false, [](Settings& s) { s.gizmo_mode = GizmoMode::Rotate; }},
      {"(gizmo_mode:\"Rotate\")", true, nullptr},
      {"(aa_samples:256)", true, nullptr},
      {"(aa_samples:3)", false, [](Settings& s) { s.aa_samples = 3; }},
      {"(aa_samples:-1)", true, nullptr},
      {"(matcap_mode:18446744073709551615)", false, [](Settings& s) { s.matcap_mode = UINT64_MAX; }},
      {"(matcap_mode:18446744073709551616)", true, nullptr},
      {"(grid:1)", true, nullptr},
      {"(grid_size:7)", false, [](Settings& s) { s.grid_size = 7; }},
      {"(grid_size:true)", true, nullptr},
      {"(grid:false,)", false, [](Settings& s) { s.grid = false; }},
      {"(grid:false grid_auto:true)", true, nullptr},
      {"// lead\n( /* a /* nested */ note */ grid // here\n :\n false , ) // tail\n /* end */",
       false, [](Settings& s) { s.grid = false; }},
      {"(grid:false) x", true, nullptr},
      {"(grid:false))", true, nullptr},
      {"", true, nullptr},
      {"(recent:[\"a\",\"b\",])", false, [](Settings& s) { s.recent = {"a", "b"}; }},
      {"(recent:[\"a\" \"b\"])", true, nullptr},
      {"(recent:[1])", true, nullptr},
      {"(camera:(target:(1,2,3),yaw:0,pitch:0,distance:1,fov_y:1,ortho:true))", false,
       [](Settings& s) { s.camera = {{1, 2, 3}, 0, 0, 1, 1, true}; }},
      {"(camera:Camera(ortho:true,fov_y:1,distance:1,pitch:0,yaw:0,target:Vec3(1,2,3)))", false,
       [](Settings& s) { s.camera = {{1, 2, 3}, 0, 0, 1, 1, true}; }},
      {"(camera:(target:Point(1,2,3),yaw:0,pitch:0,distance:1,fov_y:1,ortho:true))", true, nullptr},
      {"(camera:(target:(1,2),yaw:0,pitch:0,distance:1,fov_y:1,ortho:true))", true, nullptr},
      {"(camera:(target:(1,2,3,4),yaw:0,pitch:0,distance:1,fov_y:1,ortho:true))", true, nullptr},
      {"(update_url:\"x\\u{263a}\")", false, [](Settings& s) { s.update_url = "x\xE2\x98\xBA"; }},
      {"(update_public_key:\"k=\")", false, [](Settings& s) { s.update_public_key = "k="; }},
      {"(update_public_key:1)", true, nullptr},
      {"(distance:-5)", false, [](Settings&) {}},  // not a Settings key
      {"[grid]", true, nullptr},
      {"(1,2)", true, nullptr},
  };
  // A failing case only checks that an error comes back; any other case applies its change to
  // fresh defaults and compares every field.
  for (const auto& c : cases) {
    auto r = read_settings(c.text);
    if (c.fails) {
      EXPECT_FALSE(r.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    Settings want;
    c.change(want);
    SCOPED_TRACE(c.text);
    expect_same(*r, want);
  }
}

TEST(Settings, ValuesAreTakenAsTheyAre) {
  // The reader checks types only, not ranges or sizes: a negative distance, any matcap index and
  // ten recent entries are all kept.
  auto r = read_settings("(camera:(target:(0,0,0),yaw:0,pitch:0,distance:-3,fov_y:1,ortho:false),matcap_mode:99,"
                         "recent:[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\"])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->camera.distance, -3.0f);
  EXPECT_EQ(r->matcap_mode, 99u);
  EXPECT_EQ(r->recent.size(), 10u);
}

TEST(Settings, UnknownKeysMayNestToTheLimitButNoFurther) {
  // The record is one open value and each list another: 127 lists make 128.
  auto with_lists = [](int n) {
    return "(extra:" + std::string(n, '[') + std::string(n, ']') + ",grid:false)";
  };
  EXPECT_TRUE(read_settings(with_lists(127)).ok());
  // One list deeper goes past the limit, and the whole read fails even though the key itself would
  // be ignored.
  EXPECT_FALSE(read_settings(with_lists(128)).ok());
}

}  // namespace
}  // namespace kvx
