// The node tree of every catalogue part, in the part's own frame: millimetres,
// +Z the outward normal at the drop point, z = 0 the host surface.
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "parts/parts.h"
#include "scene/factories.h"

namespace kvx {

namespace {

// The look a table row asks for; apply_finish turns it into a colour and, for some values,
// material settings on the node.
enum class Finish {
  DarkMetal, BrightSteel, MatteBlack, CavityDark, GoldContact, SocketBlack, LuminousCyan, Brass, SteelGrey,
  DarkPlain, Palette, GroupGrey
};

// Every case but Palette and GroupGrey sets the node's colour outright. Only DarkMetal,
// BrightSteel, MatteBlack, GoldContact and LuminousCyan touch the material, and only the fields
// they name; every other field keeps what the node already held. Several finishes share a colour
// and differ only there: CavityDark has MatteBlack's colour with the material untouched, SteelGrey
// has BrightSteel's, and DarkPlain has DarkMetal's.
void apply_finish(Node& n, Finish f) {
  auto colour = [&](float r, float g, float b) { n.color = glm::vec3(r, g, b); };
  switch (f) {
    case Finish::DarkMetal: colour(0.075f, 0.08f, 0.09f); n.material.metallic = 0.72f; n.material.roughness = 0.34f; break;
    case Finish::BrightSteel: colour(0.55f, 0.58f, 0.62f); n.material.metallic = 0.92f; n.material.roughness = 0.24f; break;
    case Finish::MatteBlack: colour(0.055f, 0.058f, 0.064f); n.material.metallic = 0.15f; n.material.roughness = 0.55f; break;
    case Finish::CavityDark: colour(0.055f, 0.058f, 0.064f); break;
    case Finish::GoldContact: colour(0.95f, 0.72f, 0.26f); n.material.metallic = 1.0f; n.material.roughness = 0.2f; break;
    case Finish::SocketBlack: colour(0.02f, 0.02f, 0.025f); break;
    // LuminousCyan is the one finish that sets emission, and it leaves metallic as the node had
    // it.
    case Finish::LuminousCyan: colour(0.15f, 0.82f, 1.0f); n.material.roughness = 0.22f; n.material.emission = 2.6f; break;
    case Finish::Brass: colour(0.78f, 0.56f, 0.3f); break;
    case Finish::SteelGrey: colour(0.55f, 0.58f, 0.62f); break;
    case Finish::DarkPlain: colour(0.075f, 0.08f, 0.09f); break;
    case Finish::Palette: case Finish::GroupGrey: break;  // the constructor's colour stays
  }
}

// One row of a part's table: everything not given keeps the constructor's default.
struct Row {
  // Rows are written either positionally, filling name, shape, pos and finish in that order, or
  // with designated initialisers, which C++ requires to name fields in this declaration order.
  const char* name;
  Shape shape;
  glm::vec3 pos;
  Finish finish;
  // Degrees about each axis, copied to the transform's rotation_deg; the zero default leaves the
  // part unturned.
  glm::vec3 rot{0};
  // Union by default; rows that carve a cavity, bore or notch set Subtract.
  CsgOp op = CsgOp::Union;
  // Set by cutter and by the standoff's bore, both subtractions, so the faces they cut keep the
  // host's colour.
  bool keep_host = false;
  // Only cutter raises it above zero, always together with the Chamfer mode; every other row keeps
  // 0 and Smooth.
  float blend = 0;
  BlendMode mode = BlendMode::Smooth;
  float round = 0;
  // A value-initialised ArrayMode, left so by every row that names none.
  ArrayMode array{};
};

// Thin wrappers that fill each Shape variant's aggregate in its field order; the sizes are
// millimetres in the part's frame.
Shape rbox(float x, float y, float z, float r) { return Shape{Shape::RoundBox{{x, y, z}, r}}; }
Shape box(float x, float y, float z) { return Shape{Shape::Box{{x, y, z}}}; }
Shape cyl(float r, float h) { return Shape{Shape::Cylinder{r, h}}; }
Shape cone(float r, float h) { return Shape{Shape::Cone{r, h}}; }
Shape hexagon(float af, float h) { return Shape{Shape::Prism{6, af, h}}; }
Shape torus(float major, float minor) { return Shape{Shape::Torus{major, minor}}; }
Shape ellipsoid(float x, float y, float z) { return Shape{Shape::Ellipsoid{{x, y, z}}}; }

// The same for the array modes; radial's last flag passes straight through as align.
ArrayMode linear(uint32_t n, glm::vec3 step) { return ArrayMode{ArrayMode::Linear{n, step}}; }
ArrayMode grid(uint32_t nx, uint32_t ny, float sx, float sy) { return ArrayMode{ArrayMode::Grid{nx, ny, sx, sy}}; }
ArrayMode radial(uint32_t n, float radius, float angle, bool align) {
  return ArrayMode{ArrayMode::Radial{n, radius, angle, align}};
}

// The host cutter that opens every inset part: carves the recess with a
// chamfer and leaves the cut faces in the host's colour.
Row cutter(const char* name, Shape shape, glm::vec3 pos, float blend) {
  // Every cutter carves with a chamfered blend of the given width and keeps the host's colour on
  // its cut; its Palette finish leaves the node's colour as the constructor made it.
  return Row{.name = name, .shape = std::move(shape), .pos = pos, .finish = Finish::Palette, .op = CsgOp::Subtract,
             .keep_host = true, .blend = blend, .mode = BlendMode::Chamfer};
}

// Copies every field of the row but its shape, which make has already handed to the constructor;
// the finish only touches colour and material, so its place in this order changes nothing.
void set_fields(Node& n, const Row& r) {
  n.name = r.name;
  n.transform.translation = r.pos;
  n.transform.rotation_deg = r.rot;
  n.op = r.op;
  n.keep_host_color = r.keep_host;
  n.blend = r.blend;
  n.blend_mode = r.mode;
  n.modifiers.round = r.round;
  n.array = r.array;
  apply_finish(n, r.finish);
}

Node make(Document& doc, const Row& r) {
  Node n = new_primitive_node(doc, r.shape);
  set_fields(n, r);
  return n;
}

// Nodes are made and returned in row order, one factory call per row, so the document creates them
// in that order too.
std::vector<Node> make_all(Document& doc, std::initializer_list<Row> rows) {
  std::vector<Node> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(make(doc, r));
  return out;
}

// A group row (its shape unused) holding one child: the group takes its id first.
Node make_group(Document& doc, const Row& group, const Row& child) {
  Node g = new_group_node(doc);
  set_fields(g, group);
  g.children()->push_back(make(doc, child));
  return g;
}

// Short names for the finishes the tables use most; the rarer ones are spelled out in full.
constexpr Finish kDarkMetal = Finish::DarkMetal, kSteel = Finish::BrightSteel, kMatte = Finish::MatteBlack,
                 kCavity = Finish::CavityDark, kGold = Finish::GoldContact, kPalette = Finish::Palette;

// −7.4 stepped once by 14.8 lands at 7.4, so the two nuts sit mirror-wise about the axis; the pins
// start at −3.6 and −0.9, which are −2 and −½ pitches of 1.8, the offsets that centre a 5×2 grid
// stepping from its first copy.
std::vector<Node> dsub(Document& d) {
  return make_all(d, {
      cutter("Host Cutout", rbox(19, 9.6f, 5, 1.2f), {0, 0, -1.2f}, 0.35f),
      {"Outer Flange", rbox(18, 8.6f, 2.2f, 1), {0, 0, -1.6f}, kDarkMetal},
      {"Metal Shield", rbox(12.2f, 6.2f, 3, 1.2f), {0, 0, -0.8f}, kSteel},
      {.name = "Socket Cavity", .shape = rbox(10.6f, 4.6f, 3.2f, 0.8f), .pos = {0, 0, 0}, .finish = kMatte,
       .op = CsgOp::Subtract},
      {.name = "Contact Pins (5×2)", .shape = cyl(0.35f, 2.2f), .pos = {-3.6f, -0.9f, -1}, .finish = kGold,
       .array = grid(5, 2, 1.8f, 1.8f)},
      {.name = "Mounting Hex Nuts", .shape = hexagon(2.4f, 2.6f), .pos = {-7.4f, 0, -0.8f}, .finish = kSteel,
       .array = linear(2, {14.8f, 0, 0})},
  });
}

std::vector<Node> aviation(Document& d) {
  return make_all(d, {
      cutter("Host Well", cyl(8.6f, 6), {0, 0, -2}, 0.4f),
      {.name = "Outer Collar", .shape = cyl(8.2f, 3.6f), .pos = {0, 0, -1.6f}, .finish = kDarkMetal, .round = 0.4f},
      {.name = "Inner Well", .shape = cyl(6.2f, 4.5f), .pos = {0, 0, -0.6f}, .finish = kMatte, .op = CsgOp::Subtract},
      {"Pin Block", cyl(4.6f, 2.8f), {0, 0, -2.2f}, kMatte},
      {.name = "Pin Sockets (×5)", .shape = cyl(0.72f, 2), .pos = {0, 0, -0.9f}, .finish = Finish::SocketBlack,
       .op = CsgOp::Subtract, .array = radial(5, 2.7f, 360, false)},
      {"Center Pin", cyl(0.55f, 2), {0, 0, -1.3f}, kGold},
      {"Alignment Key", box(1.6f, 2.2f, 3), {0, 5.6f, -1.2f}, kDarkMetal},
  });
}

std::vector<Node> usb_c(Document& d) {
  return make_all(d, {
      cutter("Host Recess", rbox(13, 5.2f, 5, 2.2f), {0, 0, -1.2f}, 0.35f),
      {"Steel Shield", rbox(12.2f, 4.4f, 3.6f, 1.9f), {0, 0, -1.8f}, kSteel},
      {.name = "Port Cavity", .shape = rbox(10.8f, 3.2f, 4, 1.4f), .pos = {0, 0, -0.8f}, .finish = kMatte,
       .op = CsgOp::Subtract},
      {"Contact Tongue", rbox(8.6f, 0.85f, 2.8f, 0.25f), {0, 0, -1.7f}, kDarkMetal},
  });
}

// −4.5 stepped five times by 1.8 reaches 4.5, so each row of six pins sits centred; each pin is 16
// long against the package's 12.2, and the index dot is carved from z 0.6.
std::vector<Node> microchip(Document& d) {
  return make_all(d, {
      cutter("PCB Pad Recess", rbox(17.5f, 17.5f, 3.5f, 0.6f), {0, 0, -0.6f}, 0.25f),
      {.name = "Pins North/South (×6)", .shape = box(0.65f, 16, 0.9f), .pos = {-4.5f, 0, -1.2f}, .finish = kGold,
       .array = linear(6, {1.8f, 0, 0})},
      {.name = "Pins East/West (×6)", .shape = box(16, 0.65f, 0.9f), .pos = {0, -4.5f, -1.2f}, .finish = kGold,
       .array = linear(6, {0, 1.8f, 0})},
      {"Epoxy Package", rbox(12.2f, 12.2f, 2.4f, 0.4f), {0, 0, -0.7f}, kMatte},
      {.name = "Pin-1 Index Dot", .shape = cyl(0.75f, 1), .pos = {-4.2f, 4.2f, 0.6f}, .finish = Finish::DarkPlain,
       .op = CsgOp::Subtract},
  });
}

// A flute centred at 7.35 with radius 0.55 reaches in to 6.8, inside the body's radius of 7, so
// each of the 18 cuts 0.2 into it if radius counts from the axis to the copy's centre.
std::vector<Node> rotary_knob(Document& d) {
  return make_all(d, {
      cutter("Dial Recess", cyl(8.8f, 4.5f), {0, 0, -1.2f}, 0.35f),
      {.name = "Dial Ticks (×12)", .shape = box(1.4f, 0.45f, 0.6f), .pos = {0, 0, -0.15f}, .finish = kDarkMetal,
       .array = radial(12, 9.6f, 360, true)},
      {.name = "Knob Body", .shape = cyl(7, 5.5f), .pos = {0, 0, 0.2f}, .finish = kDarkMetal, .round = 0.45f},
      {.name = "Knurl Flutes (×18)", .shape = cyl(0.55f, 5.6f), .pos = {0, 0, 0}, .finish = kCavity,
       .op = CsgOp::Subtract, .array = radial(18, 7.35f, 360, false)},
      {.name = "Pointer Notch", .shape = box(3.2f, 0.75f, 1), .pos = {4.2f, 0, 3}, .finish = Finish::SteelGrey,
       .op = CsgOp::Subtract},
  });
}

// Only the lever is tilted, −28° about x, and it is raised to z 2.2, well above the host surface.
std::vector<Node> toggle_switch(Document& d) {
  return make_all(d, {
      cutter("Switch Well", rbox(6.8f, 12.5f, 5, 1), {0, 0, -1.6f}, 0.4f),
      {"Base Housing", rbox(6.2f, 11.6f, 2.6f, 0.8f), {0, 0, -2.6f}, kDarkMetal},
      {.name = "Pivot Barrel", .shape = cyl(2.2f, 3.4f), .pos = {0, 0, -1.2f}, .finish = kDarkMetal, .rot = {0, 90, 0}},
      {.name = "Toggle Lever", .shape = rbox(3, 2, 8.5f, 0.45f), .pos = {0, 1.6f, 2.2f}, .finish = kSteel,
       .rot = {-28, 0, 0}},
  });
}

std::vector<Node> bezel_button(Document& d) {
  return make_all(d, {
      cutter("Host Pocket", rbox(15, 15, 5, 1.4f), {0, 0, -1.4f}, 0.5f),
      {"Outer Bezel", rbox(14.2f, 14.2f, 3.2f, 1.2f), {0, 0, -1.8f}, kDarkMetal},
      {.name = "Inner Moat", .shape = rbox(11.6f, 11.6f, 3.6f, 0.9f), .pos = {0, 0, -0.6f}, .finish = kCavity,
       .op = CsgOp::Subtract},
      {"Button Cap", rbox(9.8f, 9.8f, 3.6f, 1), {0, 0, -1.2f}, kDarkMetal},
  });
}

// −5.2 stepped twice by 5.2 gives copies at −5.2, 0 and 5.2, centred in the slot.
std::vector<Node> triple_buttons(Document& d) {
  return make_all(d, {
      cutter("Host Slot", rbox(6.8f, 17.6f, 4.5f, 0.6f), {0, 0, -1.3f}, 0.35f),
      {"Switch Housing", rbox(6.2f, 17, 2.8f, 0.5f), {0, 0, -2}, kMatte},
      {.name = "Buttons (×3)", .shape = rbox(4.4f, 4.4f, 3.2f, 0.5f), .pos = {0, -5.2f, -1.2f}, .finish = kDarkMetal,
       .array = linear(3, {0, 5.2f, 0})},
  });
}

// The ribs fall at −4.8, −3.8 and −2.8 in steps of 1, their middle one at the thumb slider's x of
// −3.8.
std::vector<Node> slider_switch(Document& d) {
  return make_all(d, {
      cutter("Host Track", rbox(17, 5.2f, 4, 1.6f), {0, 0, -1.2f}, 0.35f),
      {"Track Bezel", rbox(16.2f, 4.4f, 2.4f, 1.4f), {0, 0, -1.8f}, kMatte},
      {.name = "Slide Channel", .shape = rbox(13.6f, 2.4f, 2.6f, 0.9f), .pos = {0, 0, -0.7f}, .finish = kCavity,
       .op = CsgOp::Subtract},
      {"Thumb Slider", rbox(5.2f, 3.4f, 3.2f, 0.6f), {-3.8f, 0, -0.7f}, kDarkMetal},
      {.name = "Grip Ribs (×3)", .shape = box(0.45f, 2.8f, 0.8f), .pos = {-4.8f, 0, 0.9f}, .finish = kCavity,
       .op = CsgOp::Subtract, .array = linear(3, {1, 0, 0})},
  });
}

std::vector<Node> led_bar(Document& d) {
  return make_all(d, {
      cutter("Host Pocket", rbox(16.4f, 4.6f, 4, 0.9f), {0, 0, -1.2f}, 0.4f),
      {"Dark Bezel", rbox(15.2f, 3.6f, 2.4f, 0.7f), {0, 0, -1.9f}, kDarkMetal},
      {"LED Core", rbox(12.6f, 1.5f, 1.8f, 0.45f), {0, 0, -1}, Finish::LuminousCyan},
  });
}

// The blade's own turn of {34, 0, 22} sits on the child, while the radial array of 22 is carried
// by the group around it; the hub is appended after the group.
std::vector<Node> turbine(Document& d) {
  std::vector<Node> out = make_all(d, {
      cutter("Intake Well", cyl(13.4f, 8.5f), {0, 0, -3.2f}, 0.5f),
      {"Intake Ring", torus(12.8f, 0.75f), {0, 0, -0.6f}, kDarkMetal},
  });
  out.push_back(make_group(d,
                           {.name = "Turbine Blades (×22)", .shape = {}, .pos = {0, 0, -2.8f}, .finish = Finish::GroupGrey,
                            .array = radial(22, 7.2f, 360, true)},
                           {.name = "Blade", .shape = rbox(11, 0.85f, 4, 0.18f), .pos = {0, 0, 0}, .finish = kDarkMetal,
                            .rot = {34, 0, 22}}));
  out.push_back(make(d, {"Spinner Hub", ellipsoid(3, 3, 2), {0, 0, -2.2f}, kDarkMetal}));
  return out;
}

// −6 stepped six times by 2 reaches 6, so the seven slats lie evenly about the middle of the
// opening; each is turned 32° about x inside its group.
std::vector<Node> louver_vent(Document& d) {
  std::vector<Node> out = make_all(d, {
      cutter("Host Pocket", rbox(16, 16, 5.2f, 0.6f), {0, 0, -1.2f}, 0.35f),
      {"Vent Frame", rbox(15.4f, 15.4f, 3.2f, 0.5f), {0, 0, -1.8f}, kDarkMetal},
      {.name = "Vent Opening", .shape = rbox(13.4f, 13.4f, 4.4f, 0.3f), .pos = {0, 0, -1}, .finish = kCavity,
       .op = CsgOp::Subtract},
  });
  out.push_back(make_group(d,
                           {.name = "Louvers (×7)", .shape = {}, .pos = {0, -6, -1.7f}, .finish = Finish::GroupGrey,
                            .array = linear(7, {0, 2, 0})},
                           {.name = "Slat", .shape = box(13.8f, 1.05f, 2.2f), .pos = {0, 0, 0}, .finish = kDarkMetal,
                            .rot = {32, 0, 0}}));
  return out;
}

// −5 stepped four times by 2.5 reaches 5 on both axes, centring the 5×5 cells in the plate.
std::vector<Node> honeycomb(Document& d) {
  return make_all(d, {
      cutter("Host Pocket", rbox(16, 16, 4.8f, 0.8f), {0, 0, -1.2f}, 0.35f),
      {"Grille Plate", rbox(15.2f, 15.2f, 2.8f, 0.6f), {0, 0, -1.6f}, kDarkMetal},
      {.name = "Hex Mesh (5×5)", .shape = hexagon(1.9f, 4.5f), .pos = {-5, -5, -1}, .finish = kCavity,
       .op = CsgOp::Subtract, .array = grid(5, 5, 2.5f, 2.5f)},
  });
}

std::vector<Node> radial_grille(Document& d) {
  return make_all(d, {
      cutter("Host Well", cyl(8.6f, 5), {0, 0, -1.4f}, 0.4f),
      {.name = "Speaker Disc", .shape = cyl(8.1f, 3), .pos = {0, 0, -1.6f}, .finish = kDarkMetal, .round = 0.35f},
      {.name = "Outer Ring Holes (×8)", .shape = cyl(1.35f, 4.5f), .pos = {0, 0, -1}, .finish = kCavity,
       .op = CsgOp::Subtract, .array = radial(8, 5.2f, 360, false)},
      {.name = "Center Hole", .shape = cyl(1.8f, 4.5f), .pos = {0, 0, -1}, .finish = kCavity, .op = CsgOp::Subtract},
  });
}

// Lobes of radius 0.95 centred 2 from the axis reach out to 2.95, past the core's 1.9, which gives
// the drive its six-lobed outline.
std::vector<Node> torx(Document& d) {
  return make_all(d, {
      cutter("Countersink Well", cyl(6.4f, 5), {0, 0, -1.4f}, 0.45f),
      {.name = "Bolt Head", .shape = cyl(5.6f, 3.6f), .pos = {0, 0, -1.8f}, .finish = kDarkMetal, .round = 0.65f},
      {.name = "Torx Core", .shape = cyl(1.9f, 3), .pos = {0, 0, 0.4f}, .finish = kCavity, .op = CsgOp::Subtract},
      {.name = "Torx Lobes (×6)", .shape = cyl(0.95f, 3), .pos = {0, 0, 0.4f}, .finish = kCavity, .op = CsgOp::Subtract,
       .array = radial(6, 2, 360, false)},
  });
}

// Two copies of one bar at radius 0 with align set, spread over 180 rather than 360 degrees; they
// differ only in their turn.
std::vector<Node> phillips(Document& d) {
  return make_all(d, {
      cutter("Countersink Well", cyl(6.2f, 5), {0, 0, -1.4f}, 0.4f),
      {.name = "Screw Head", .shape = cyl(5.4f, 3.4f), .pos = {0, 0, -1.8f}, .finish = kDarkMetal, .round = 0.55f},
      {.name = "Phillips Cross", .shape = rbox(6.8f, 1.5f, 2.8f, 0.25f), .pos = {0, 0, 0.4f}, .finish = kCavity,
       .op = CsgOp::Subtract, .array = radial(2, 0, 180, true)},
  });
}

std::vector<Node> hex_socket(Document& d) {
  return make_all(d, {
      cutter("Counterbore", cyl(6.8f, 6), {0, 0, -2}, 0.4f),
      {.name = "Cap Head", .shape = cyl(5.8f, 4.2f), .pos = {0, 0, -2.4f}, .finish = kDarkMetal, .round = 0.4f},
      {.name = "Knurl Flutes (×12)", .shape = cyl(0.45f, 4.4f), .pos = {0, 0, -2.2f}, .finish = kCavity,
       .op = CsgOp::Subtract, .array = radial(12, 6.1f, 360, false)},
      {.name = "Allen Drive", .shape = hexagon(5, 4), .pos = {0, 0, 0}, .finish = kCavity, .op = CsgOp::Subtract},
  });
}

std::vector<Node> gear_socket(Document& d) {
  return make_all(d, {
      cutter("Host Well", cyl(9.2f, 5), {0, 0, -1.4f}, 0.35f),
      {.name = "Gear Body", .shape = cyl(7, 3.2f), .pos = {0, 0, -1.5f}, .finish = kDarkMetal, .round = 0.25f},
      {.name = "Gear Teeth (×8)", .shape = rbox(3.2f, 2.2f, 3.2f, 0.3f), .pos = {0, 0, -1.5f}, .finish = kDarkMetal,
       .array = radial(8, 7.4f, 360, true)},
      {.name = "Center Bore", .shape = cyl(3.6f, 4.5f), .pos = {0, 0, -1}, .finish = kCavity, .op = CsgOp::Subtract},
  });
}

// The only builder with no cutter: the boss stands on the host, and the bore carved down it keeps
// the host's colour on its walls.
std::vector<Node> standoff(Document& d) {
  return make_all(d, {
      {"Boss", cyl(3.5f, 9), {0, 0, 3.5f}, Finish::Brass},
      {.name = "Pilot Bore", .shape = cyl(1.45f, 10), .pos = {0, 0, 4}, .finish = kPalette, .op = CsgOp::Subtract,
       .keep_host = true},
  });
}

using Builder = std::vector<Node> (*)(Document&);

struct Entry {
  std::string_view id;
  Builder build;
};

// Searched by exact id in this order; the two countersinks are captureless lambdas, which convert
// to the Builder pointer type and fix each size.
const Entry kBuilders[] = {
    {"dsub_connector", dsub},
    {"aviation_connector", aviation},
    {"usb_c_port", usb_c},
    {"ic_microchip", microchip},
    {"rotary_knob", rotary_knob},
    {"toggle_switch", toggle_switch},
    {"sq_bezel_button", bezel_button},
    {"triple_tactile_btns", triple_buttons},
    {"slider_switch", slider_switch},
    {"led_status_bar", led_bar},
    {"turbine_fan_inset", turbine},
    {"diag_louver_vent", louver_vent},
    {"honeycomb_vent", honeycomb},
    {"radial_port_grille", radial_grille},
    {"torx_bolt", torx},
    {"phillips_screw", phillips},
    {"hex_socket_bolt", hex_socket},
    {"gear_socket", gear_socket},
    {"m3_countersink", [](Document& d) { return countersunk_hole_nodes(d, 1.7f, 3.3f, 1.8f, 16); }},
    {"m4_countersink", [](Document& d) { return countersunk_hole_nodes(d, 2.25f, 4.4f, 2.3f, 20); }},
    {"m3_nut_trap", nut_trap_nodes},
    {"m3_standoff", standoff},
};

}  // namespace

std::vector<Node> countersunk_hole_nodes(Document& doc, float bore_radius, float head_radius, float head_depth,
                                         float bore_length) {
  // For m3, 3.3 + 0.6 gives a cone 3.9 across its radius and 3.9 tall, centred at 1.95 − 1.8 − 0.3
  // = −0.15 and flipped by the 180° turn.
  const float head = head_radius + 0.6f;  // a 90° cone: radius and height alike
  // The bore sits at 0.5 − length/2; for a length of 16 that is −7.5, the same place
  // nut_trap_nodes gives its own 16-long bore. Both nodes use Palette, so they keep the
  // constructor's colour.
  return make_all(doc, {
      {"Bore", cyl(bore_radius, bore_length), {0, 0, 0.5f - bore_length / 2}, kPalette},
      {.name = "Countersink", .shape = cone(head, head), .pos = {0, 0, head / 2 - head_depth - 0.3f},
       .finish = kPalette, .rot = {180, 0, 0}},
  });
}

// No cutter and no subtraction here: both nodes are Palette unions, keeping the constructor's
// colour.
std::vector<Node> nut_trap_nodes(Document& doc) {
  return make_all(doc, {
      {"Hex Pocket", hexagon(5.7f, 3.6f), {0, 0, -1.2f}, kPalette},
      {"Bore", cyl(1.7f, 16), {0, 0, -7.5f}, kPalette},
  });
}

// Scans the table in order and builds the first entry whose id matches; an unknown id returns an
// empty list and creates no nodes.
std::vector<Node> build_part(Document& doc, std::string_view id) {
  for (const Entry& e : kBuilders)
    if (e.id == id) return e.build(doc);
  return {};
}

}  // namespace kvx
