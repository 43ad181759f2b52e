/*
 * Builds small voxel-scale test scenes and judges the meshes made from them. hollow_sweep lists
 * hollow cases (a cube, ball or slot cut into a block or into thin walls) and plate cases (a ball
 * or capsule pressed into a plate); hollow_document builds each, hollow_volume gives its expected
 * void, and judge_mesh fills a HollowVerdict that sound() checks. Corner features and cavity
 * bodies draw their parameters from a seeded 64-bit linear congruential stream, so a seed always
 * gives the same scene. Sealed gaps are meshed without and then with thin-hollow filling, and
 * their inward pieces counted.
 */
#include "demo/hollows.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "ir/compile.h"
#include "mesh/crossings.h"
#include "mesh/grid.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "scene/factories.h"

namespace kvx {

namespace {

// Cube, Ball and Slot are cut into solid; the other kinds stand on a plate and read HollowCase's
// fields differently.
bool is_hollow(HollowKind k) { return k == HollowKind::Cube || k == HollowKind::Ball || k == HollowKind::Slot; }

void add(Document& doc, Shape shape, const glm::vec3& at, CsgOp op, const glm::vec3& rotation = glm::vec3(0.0f)) {
  Node n = new_primitive_node(doc, std::move(shape));
  n.transform.translation = at;
  n.transform.rotation_deg = rotation;
  n.op = op;
  doc.nodes.push_back(std::move(n));
}

// In voxels: a slot is `across` wide, 6 long and 3 high.
glm::vec3 hollow_size(const HollowCase& c) {
  // E.g. across 1.5 gives a 1.5 × 6 × 3 voxel slot, or a 1.5-voxel cube or ball.
  return c.kind == HollowKind::Slot ? glm::vec3(c.across, 6.0f, 3.0f) : glm::vec3(c.across);
}

}  // namespace

std::vector<HollowCase> hollow_sweep() {
  std::vector<HollowCase> out;
  // 3 kinds × 2 walls (0 for a solid block, 0.5 for half-voxel walls) × 7 sizes × 12 offsets give
  // 504 hollow cases; h and q are 1/256 and 1/64 voxel.
  const float sizes[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f};
  const float h = 1.0f / 256.0f, q = 1.0f / 64.0f;
  const glm::vec3 offs[] = {glm::vec3(0.0f),    glm::vec3(h),        glm::vec3(q),         glm::vec3(1.0f / 16.0f),
                            glm::vec3(0.125f),  glm::vec3(0.25f),    glm::vec3(0.375f),    glm::vec3(0.5f),
                            glm::vec3(-h),      glm::vec3(-q),       {0.0f, 0.25f, 0.5f},  {h, 0.5f, 0.0f}};
  for (const HollowKind k : {HollowKind::Cube, HollowKind::Ball, HollowKind::Slot})
    for (const float wall : {0.0f, 0.5f})
      for (const float s : sizes)
        for (const glm::vec3& o : offs) out.push_back({k, s, o, wall, 0.0f});
  // 3 kinds × 5 diameters × 6 presses × 6 top offsets × 5 axis offsets give 2700 plate cases, the
  // top offset in off.z and the axis offsets in off.x and off.y; a negative press leaves a gap
  // under the solid.
  const float diameters[] = {1.0f, 1.25f, 1.5f, 2.0f, 2.5f};
  const float presses[] = {-1.0f / 16.0f, 0.0f, h, q, 1.0f / 16.0f, 0.25f};
  const float tops[] = {0.0f, h, q, 0.125f, 0.25f, 0.5f};
  const glm::vec2 sides[] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.5f, 0.0f}, {0.125f, 0.375f}};
  for (const HollowKind k : {HollowKind::BallOnPlate, HollowKind::StandingCapsule, HollowKind::LyingCapsule})
    for (const float s : diameters)
      for (const float p : presses)
        for (const float t : tops)
          for (const glm::vec2 side : sides) out.push_back({k, s, {side.x, side.y, t}, 0.0f, p});
  return out;
}

std::string hollow_case_name(const HollowCase& c) {
  static const char* const names[] = {"hollow cube", "hollow ball", "slot", "ball on a plate", "standing capsule",
                                      "lying capsule"};
  // names is indexed by the kind's enum value, so its order must follow HollowKind's.
  char text[200];
  if (is_hollow(c.kind))
    std::snprintf(text, sizeof text, "%s %g voxels across %s, faces (%g, %g, %g) voxel off the grid",
                  names[static_cast<int>(c.kind)], static_cast<double>(c.across),
                  c.wall == 0.0f ? "in a block" : "in walls half a voxel thick", static_cast<double>(c.off.x),
                  static_cast<double>(c.off.y), static_cast<double>(c.off.z));
  else
    std::snprintf(text, sizeof text,
                  "%s %g voxels across, %g voxel into a plate whose top is %g voxel off the grid, its axis (%g, %g) "
                  "voxel off the grid",
                  names[static_cast<int>(c.kind)], static_cast<double>(c.across), static_cast<double>(c.press),
                  static_cast<double>(c.off.z), static_cast<double>(c.off.x), static_cast<double>(c.off.y));
  return text;
}

Document hollow_document(const HollowCase& c, float voxel) {
  const float v = voxel;
  Document doc;
  // Hollow and corner documents start with a 2-voxel cube spanning 0 to 2 voxels on each axis,
  // apart from the block (from 4 voxels in x and y, 3 in z) and from the plate.
  add(doc, Shape{Shape::Box{glm::vec3(2 * v)}}, glm::vec3(v), CsgOp::Union);
  if (is_hollow(c.kind)) {
    // A block 12 × 12 × 10 voxels from 3 voxels up; the hollow's low faces
    // lie `off` past the planes through the corner at 9 voxels.
    const glm::vec3 corner = glm::vec3(9 * v) + c.off * v;
    const glm::vec3 size = hollow_size(c) * v;
    const glm::vec3 at = corner + 0.5f * size;
    // w2 is twice the wall's thickness: with wall 0.5 the walled box is the size plus one voxel,
    // and the walled ball's radius is r plus half a voxel.
    const float w2 = 2.0f * c.wall * v;
    if (c.wall == 0.0f) add(doc, Shape{Shape::Box{{12 * v, 12 * v, 10 * v}}}, {10 * v, 10 * v, 8 * v}, CsgOp::Union);
    if (c.kind == HollowKind::Ball) {
      const float r = 0.5f * size.x;
      if (c.wall != 0.0f) add(doc, Shape{Shape::Sphere{r + 0.5f * w2}}, at, CsgOp::Union);
      add(doc, Shape{Shape::Sphere{r}}, at, CsgOp::Subtract);
    } else {
      if (c.wall != 0.0f) add(doc, Shape{Shape::Box{size + w2}}, at, CsgOp::Union);
      add(doc, Shape{Shape::Box{size}}, at, CsgOp::Subtract);
    }
    return doc;
  }
  // A plate 16 × 16 × 2 voxels, its top `off` above the plane 5 voxels up;
  // the solid stands on it over the corner line at 10 voxels.
  const float top = (5.0f + c.off.z) * v, r = 0.5f * c.across * v, base = top - c.press * v;
  const float x = (10.0f + c.off.x) * v, y = (10.0f + c.off.y) * v;
  add(doc, Shape{Shape::Box{{16 * v, 16 * v, 2 * v}}}, {10 * v, 10 * v, top - v}, CsgOp::Union);
  switch (c.kind) {
    case HollowKind::BallOnPlate:
      add(doc, Shape{Shape::Sphere{r}}, {x, y, base + r}, CsgOp::Union);
      break;
    case HollowKind::StandingCapsule:
      add(doc, Shape{Shape::Capsule{r, 6 * v}}, {x, y, base + 3 * v}, CsgOp::Union);
      break;
    default:
      add(doc, Shape{Shape::Capsule{r, 8 * v}}, {x, y, base + r}, CsgOp::Union, {90.0f, 0.0f, 0.0f});
      break;
  }
  return doc;
}

double hollow_volume(const HollowCase& c, float voxel) {
  if (!is_hollow(c.kind)) return 0.0;
  const glm::dvec3 s = glm::dvec3(hollow_size(c)) * static_cast<double>(voxel);
  if (c.kind == HollowKind::Ball) return M_PI / 6.0 * s.x * s.x * s.x;
  return s.x * s.y * s.z;
}

bool HollowVerdict::sound() const {
  const uint64_t hollows = volume > 0.0 ? 1 : 0;
  return closed && crossing_pairs == 0 && thinnest >= HOLLOW_THINNEST_VOXELS && inward_shells <= hollows &&
         smallest_hollow >= HOLLOW_SPECK_VOXELS;
}

HollowVerdict judge_hollow(const HollowCase& c, const Mesh& mesh, float voxel) {
  return judge_mesh(mesh, voxel, hollow_volume(c, voxel));
}

HollowVerdict judge_mesh(const Mesh& mesh, float voxel, double hollow_volume) {
  HollowVerdict out;
  const WeldedCheck w = check_welded(mesh);
  // Closed needs no open, bad or misoriented edges, no zero-area triangles and at least one shell,
  // so an empty mesh fails.
  out.closed = count_open_edges(mesh) == 0 && w.bad_edges == 0 && w.zero_area_triangles == 0 &&
               w.misoriented_edges == 0 && w.shells > 0;
  out.crossing_pairs = check_crossings(mesh, voxel).crossing_pairs;
  out.inward_shells = w.inward_shells;
  out.volume = hollow_volume;
  // Starts huge and takes the thinnest piece in voxels; with no pieces it stays 1e30.
  out.thinnest = 1e30;
  for (const MeshPiece& p : w.pieces) {
    out.thinnest = std::fmin(out.thinnest, piece_thickness(p) / static_cast<double>(voxel));
    // A piece of negative volume is an inward shell: kept sums its void, and smallest_hollow keeps
    // the least in cubic voxels.
    if (p.volume < 0.0) {
      out.kept -= p.volume;
      out.smallest_hollow = std::fmin(out.smallest_hollow, -p.volume / (double{voxel} * voxel * voxel));
    }
  }
  return out;
}

namespace {

// One seeded corner case in voxels: a primitive cut from a 12-voxel cube, or standing alone.
struct CornerFeature {
  bool hollow;
  int kind;  // 0 ball, 1 capsule, 2 disc, 3 slab
  float radius, length;
  glm::vec3 at, rotation;
};

// In voxels. A small linear congruential stream keeps the cases the same on
// every platform.
CornerFeature corner_feature(uint32_t seed) {
  uint64_t state = 0x9e3779b97f4a7c15ull ^ (uint64_t{seed} * 0xbf58476d1ce4e5b9ull);
  const auto pick = [&](uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % n);
  };
  CornerFeature f;
  f.hollow = pick(2) == 1;
  f.kind = static_cast<int>(pick(4));
  // Radius 0.5 to 1.125 voxels in sixteenths, position 10 to 11 voxels in eighths per axis, turn
  // none, about x or about y, length 0 to 2 voxels in quarters.
  f.radius = static_cast<float>(8 + pick(11)) / 16.0f;
  f.at = glm::vec3(10.0f) + glm::vec3(pick(9), pick(9), pick(9)) / 8.0f;
  const uint32_t axis = pick(3);
  f.rotation = axis == 1 ? glm::vec3(90.0f, 0.0f, 0.0f) : axis == 2 ? glm::vec3(0.0f, 90.0f, 0.0f) : glm::vec3(0.0f);
  f.length = static_cast<float>(pick(9)) / 4.0f;
  return f;
}

}  // namespace

Document corner_feature_document(uint32_t seed, float voxel) {
  const CornerFeature f = corner_feature(seed);
  const float v = voxel;
  Document doc;
  add(doc, Shape{Shape::Box{glm::vec3(2 * v)}}, glm::vec3(v), CsgOp::Union);
  if (f.hollow) add(doc, Shape{Shape::Box{glm::vec3(12 * v)}}, glm::vec3(10 * v), CsgOp::Union);
  const float r = f.radius * v, h = (f.length + 0.5f) * v;
  Shape shape = f.kind == 0   ? Shape{Shape::Sphere{r}}
                : f.kind == 1 ? Shape{Shape::Capsule{r, 2 * r + f.length * v}}
                : f.kind == 2 ? Shape{Shape::Cylinder{r, h}}
                              : Shape{Shape::Box{{2 * r, h, 2 * r}}};
  add(doc, std::move(shape), f.at * v, f.hollow ? CsgOp::Subtract : CsgOp::Union, f.rotation);
  return doc;
}

std::string corner_feature_name(uint32_t seed) {
  static const char* const kinds[] = {"ball", "capsule", "disc", "slab"};
  const CornerFeature f = corner_feature(seed);
  char text[200];
  std::snprintf(text, sizeof text, "corner feature %u: %s %s of radius %g voxel, length %g, at (%g, %g, %g), turned (%g, %g, %g)",
                seed, f.hollow ? "hollow" : "solid", kinds[f.kind], static_cast<double>(f.radius),
                static_cast<double>(f.length), static_cast<double>(f.at.x), static_cast<double>(f.at.y),
                static_cast<double>(f.at.z), static_cast<double>(f.rotation.x), static_cast<double>(f.rotation.y),
                static_cast<double>(f.rotation.z));
  return text;
}

CavityBody cavity_body(uint32_t seed, float voxel) {
  // The same stream as corner_feature with another seed mix; pick returns one of (hi - lo) × 16 +
  // 1 values, e.g. 81 for pick(1, 6).
  uint64_t state = 0x2545f4914f6cdd1dull ^ (uint64_t{seed} * 0x9e3779b97f4a7c15ull);
  // A value from lo to hi in steps of a sixteenth, the same on every platform.
  const auto pick = [&](float lo, float hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t steps = static_cast<uint32_t>((hi - lo) * 16.0f) + 1;
    return lo + static_cast<float>((state >> 33) % steps) / 16.0f;
  };
  static const char* const names[] = {"bar", "pipe", "ring", "torus", "capsule", "plate", "channel"};
  // seed % 7 cycles the kinds, so seven consecutive seeds give each once; names follows
  // CavityKind's order.
  const auto kind = static_cast<CavityKind>(seed % 7);
  const float v = voxel, t = pick(1.0f, 6.0f) * v, c = pick(2.0f, 8.0f) * v;  // wall, cavity across
  const glm::vec3 turn{pick(0.0f, 360.0f), pick(0.0f, 360.0f), pick(0.0f, 360.0f)};
  const double pi = M_PI, r = 0.5 * c;
  CavityBody out;
  Document& doc = out.doc;
  Node body;
  switch (kind) {
    case CavityKind::Bar: {
      const float len = c + pick(4.0f, 20.0f) * v, other = pick(2.0f, 8.0f) * v;
      // Outer sizes are the cavity's plus 2t, t per side; cavity records the inner size, with the
      // shell of thickness t set below as the wall.
      body = new_primitive_node(doc, Shape{Shape::Box{{len + 2 * t, c + 2 * t, other + 2 * t}}});
      out.cavity = double{len} * c * other;
      break;
    }
    case CavityKind::Pipe: {
      const float len = c + pick(4.0f, 20.0f) * v;
      body = new_primitive_node(doc, Shape{Shape::Cylinder{0.5f * c + t, len + 2 * t}});
      out.cavity = pi * r * r * len;
      break;
    }
    case CavityKind::Ring: {
      // A washer: a cylinder with a bore through it, hollowed as one.
      const float bore = pick(2.0f, 8.0f) * v, height = pick(2.0f, 8.0f) * v;
      body = new_group_node(doc);
      // The bore is 2 voxels taller than the body, so it opens through both faces; the recorded
      // cavity lies between radii bore + t and bore + c + t.
      Node outer = new_primitive_node(doc, Shape{Shape::Cylinder{bore + c + 2 * t, height + 2 * t}});
      Node hole = new_primitive_node(doc, Shape{Shape::Cylinder{bore, height + 2 * t + 2 * v}});
      hole.op = CsgOp::Subtract;
      body.children()->push_back(std::move(outer));
      body.children()->push_back(std::move(hole));
      const double ro = double{bore} + c + t, ri = double{bore} + t;
      out.cavity = pi * (ro * ro - ri * ri) * height;
      break;
    }
    case CavityKind::Torus: {
      const float major = 0.5f * c + t + pick(2.0f, 16.0f) * v;
      body = new_primitive_node(doc, Shape{Shape::Torus{major, 0.5f * c + t}});
      out.cavity = 2.0 * pi * pi * major * r * r;
      break;
    }
    case CavityKind::Capsule: {
      const float len = pick(0.0f, 16.0f) * v;
      // The second size counts both caps, len + c + 2t overall, so the cavity is a len-long
      // cylinder plus a ball of diameter c.
      body = new_primitive_node(doc, Shape{Shape::Capsule{0.5f * c + t, len + c + 2 * t}});
      out.cavity = pi * r * r * len + 4.0 / 3.0 * pi * r * r * r;
      break;
    }
    case CavityKind::Plate: {
      const float w = c + pick(8.0f, 20.0f) * v, d = c + pick(8.0f, 20.0f) * v;
      const float thick = 2.0f * v + (c - 2.0f * v) / 3.0f;  // a plate's cavity is 2 to 4 voxels thick
      body = new_primitive_node(doc, Shape{Shape::Box{{w + 2 * t, d + 2 * t, thick + 2 * t}}});
      out.cavity = double{w} * d * thick;
      break;
    }
    case CavityKind::Channel: {
      // A block with a sealed round channel along it.
      const float len = pick(4.0f, 20.0f) * v;
      body = new_group_node(doc);
      Node block = new_primitive_node(doc, Shape{Shape::Box{{c + 2 * t, c + 2 * t, len + c + 2 * t}}});
      // The capsule, len + c long and c wide, sits inside a block 2t longer and 2t wider, leaving
      // walls of t all round.
      Node channel = new_primitive_node(doc, Shape{Shape::Capsule{0.5f * c, len + c}});
      channel.op = CsgOp::Subtract;
      body.children()->push_back(std::move(block));
      body.children()->push_back(std::move(channel));
      out.cavity = pi * r * r * len + 4.0 / 3.0 * pi * r * r * r;
      break;
    }
  }
  // Channel gets no shell: its cavity is already cut by the capsule's subtraction.
  if (kind != CavityKind::Channel) body.modifiers.shell = t;
  body.transform.rotation_deg = turn;
  doc.nodes.push_back(std::move(body));
  char text[200];
  std::snprintf(text, sizeof text, "cavity body %u: %s, wall %g voxels, cavity %g voxels across, turned (%g, %g, %g)",
                seed, names[static_cast<int>(kind)], static_cast<double>(t / v), static_cast<double>(c / v),
                static_cast<double>(turn.x), static_cast<double>(turn.y), static_cast<double>(turn.z));
  out.name = text;
  return out;
}

std::vector<SealedGap> sealed_gap_sweep() {
  std::vector<SealedGap> out;
  for (const bool turned : {false, true}) {
    // For square and turned each: slabs 0.8 to 1.5 voxels thick and channels 1.2 to 1.4 across,
    // each at 16 offsets, give 176 gaps, 352 in all.
    for (int tenth = 8; tenth <= 15; ++tenth)
      for (int off = 0; off < 16; ++off) out.push_back({false, static_cast<float>(tenth) / 10.0f, off, turned});
    for (int tenth = 12; tenth <= 14; ++tenth)
      for (int off = 0; off < 16; ++off) out.push_back({true, static_cast<float>(tenth) / 10.0f, off, turned});
  }
  return out;
}

std::string sealed_gap_name(const SealedGap& g) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %g voxels %s, %d/16 voxel off the block's middle, %s",
                g.channel ? "a channel" : "a slab of air", static_cast<double>(g.across),
                g.channel ? "across" : "thick", g.offset, g.turned ? "turned (45, 0, 30)" : "square");
  return text;
}

Document sealed_gap_document(const SealedGap& g, float voxel, bool with_gap) {
  // Offset 4 moves the gap's centre 0.25 voxel above the block's middle at 3 voxels, and a channel
  // also 0.25 along y.
  const float v = voxel, off = static_cast<float>(g.offset) / 16.0f * v;
  Document doc;
  Node group = new_group_node(doc);
  if (g.turned) group.transform.rotation_deg = {45.0f, 0.0f, 30.0f};
  // The block spans 0 to 6 voxels in z and the gap is 8 voxels long within its 12, leaving 2-voxel
  // walls at each end; with_gap false leaves the block alone.
  Node block = new_primitive_node(doc, Shape{Shape::Box{{12 * v, 12 * v, 6 * v}}});
  block.transform.translation = {0.0f, 0.0f, 3 * v};
  group.children()->push_back(std::move(block));
  if (with_gap) {
    Node gap = g.channel ? new_primitive_node(doc, Shape{Shape::Cylinder{0.5f * g.across * v, 8 * v}})
                         : new_primitive_node(doc, Shape{Shape::Box{{8 * v, 8 * v, g.across * v}}});
    gap.op = CsgOp::Subtract;
    gap.transform.translation = {0.0f, g.channel ? off : 0.0f, 3 * v + off};
    if (g.channel) gap.transform.rotation_deg = {0.0f, 90.0f, 0.0f};
    group.children()->push_back(std::move(gap));
  }
  doc.nodes.push_back(std::move(group));
  return doc;
}

GapMesh mesh_sealed_gap(const SealedGap& g, float voxel, const glm::vec3& shift) {
  GapMesh out;
  const double v = voxel, across = double{g.across} * v;
  // The expected void is set first, so it is there even when a later step fails: a channel 8
  // voxels long, or an 8 × 8 voxel slab.
  out.volume = g.channel ? M_PI * 0.25 * across * across * 8.0 * v : 64.0 * v * v * across;
  auto program = compile_document(sealed_gap_document(g, voxel));
  // A failure returns before meshed is set; one in the second pass keeps the first pass's counts.
  if (!program.ok()) return out;
  auto grid = grid_dims(*program, voxel);
  if (!grid.ok()) return out;
  const ProgramField field{&*program, ATTRIBUTE_FLOOR_VOXELS * voxel, true};
  // Both passes use the same shifted grid: inward pieces go to shown without thin-hollow filling
  // and to kept with it.
  for (const bool fill : {false, true}) {
    MeshFlags flags;
    flags.fill_thin_hollows = fill;
    MeshProgress progress;
    auto mesh = build_mesh_on_grid(field, shifted_grid(*grid, shift), flags, progress);
    if (!mesh.ok()) return out;
    for (const MeshPiece& p : check_welded(*mesh).pieces)
      if (p.volume < 0.0) {
        ++(fill ? out.kept : out.shown);
        (fill ? out.kept_volume : out.shown_volume) -= p.volume;
      }
  }
  out.meshed = true;
  return out;
}

}  // namespace kvx
