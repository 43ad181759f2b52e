// Catalogue parts dropped the way the viewport drops them on hosts that are
// not flat under them: the valley between two blended balls, a box's edge
// rounded at 6 mm, a cylinder of radius 10, a cone's side and a ball smaller
// than most parts. How high a part stands and how deep it cuts is measured
// along the host's normal from the host's surface under each point of its
// footprint: there it has the heights it has on a flat plate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "eval/eval.h"
#include "ir/bounds.h"
#include "ir/compile.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "support/boxed_export.h"
#include "support/drop_part.h"
#include "viewport/placing.h"

namespace kvx {
namespace uneven_hosts {
namespace {

struct Host {
  const char* name;
  Document (*build)();
  glm::vec2 drop;  // where the part is dropped, straight down
};

// Hollows smaller than this are the mesher's slivers about thin blades and
// the rims of cutters, which the part on a flat plate shows as well.
constexpr double kSliver = 0.05;  // mm³

Document valley() {
  Document doc;
  Node a = new_primitive_node(doc, Shape{Shape::Sphere{15}});
  a.transform.translation = {-11, 0, -15};
  Node b = new_primitive_node(doc, Shape{Shape::Sphere{15}});
  b.transform.translation = {11, 0, -15};
  b.blend = 6;
  doc.nodes.push_back(std::move(a));
  doc.nodes.push_back(std::move(b));
  return doc;
}

// A host of one shape, placed and turned.
Document one_shape(Shape shape, glm::vec3 at, glm::vec3 turn_deg = {}) {
  Document doc;
  Node n = new_primitive_node(doc, std::move(shape));
  n.transform.translation = at;
  n.transform.rotation_deg = turn_deg;
  doc.nodes.push_back(std::move(n));
  return doc;
}

Document rounded_edge() { return one_shape(Shape{Shape::RoundBox{{60, 60, 30}, 6}}, {0, 0, -15}); }
Document cylinder() { return one_shape(Shape{Shape::Cylinder{10, 60}}, {0, 0, -10}, {90, 0, 0}); }
Document cone() { return one_shape(Shape{Shape::Cone{20, 30}}, {0, 0, -15}); }
Document small_ball() { return one_shape(Shape{Shape::Sphere{8}}, {0, 0, -8}); }
Document flat_plate() { return one_shape(Shape{Shape::RoundBox{{80, 80, 20}, 1}}, {0, 0, -10}); }

const Host kHosts[] = {{"valley", valley, {0.0f, 0.0f}},
                       {"rounded edge", rounded_edge, {30.0f - 6.0f + 6.0f * 0.70710678f, 0.0f}},
                       {"cylinder", cylinder, {0.0f, 0.0f}},
                       {"cone", cone, {10.0f, 0.0f}},
                       {"small ball", small_ball, {0.0f, 0.0f}}};

glm::vec3 gradient(const Program& p, const glm::vec3& x) {
  constexpr float h = 1e-3f;
  return glm::vec3(eval_distance(p, x + glm::vec3(h, 0, 0), BIG) - eval_distance(p, x - glm::vec3(h, 0, 0), BIG),
                   eval_distance(p, x + glm::vec3(0, h, 0), BIG) - eval_distance(p, x - glm::vec3(0, h, 0), BIG),
                   eval_distance(p, x + glm::vec3(0, 0, h), BIG) - eval_distance(p, x - glm::vec3(0, 0, h), BIG)) /
         (2.0f * h);
}

// The point where the surface of `host` is met from x down its field's slope.
glm::vec3 onto_surface(const Program& host, glm::vec3 x) {
  for (int k = 0; k < 40; ++k) {
    const float f = eval_distance(host, x, BIG);
    if (std::fabs(f) < 1e-5f) break;
    const glm::vec3 g = gradient(host, x);
    const float g2 = glm::dot(g, g);
    if (!(g2 > 1e-8f)) break;
    x -= f * g / g2;
  }
  return x;
}

// The signed distance from x to the surface of `host` along the normal of
// the point nearest to it, whatever the host's field measures.
float normal_height(const Program& host, const glm::vec3& x) {
  glm::vec3 s = onto_surface(host, x);
  for (int k = 0; k < 12; ++k) {
    const glm::vec3 n = glm::normalize(gradient(host, s));
    const glm::vec3 next = onto_surface(host, x - glm::dot(x - s, n) * n);
    const bool done = glm::length(next - s) < 1e-5f;
    s = next;
    if (done) break;
  }
  const float d = glm::length(x - s);
  return eval_distance(host, x, BIG) < 0.0f ? -d : d;
}

// The first solid down the column through (x, y) of `frame` from height
// `from` to `to` (in the frame), to a hundredth of a millimetre; none where
// there is none.
std::optional<glm::vec3> first_solid(const Program& p, const Affine& frame, float x, float y, float from, float to) {
  float z = from;
  while (z > to) {
    const glm::vec3 w = frame.apply({x, y, z});
    const float d = eval_distance(p, w, 0.05f);
    if (d < 0.005f) return w;
    z -= std::fmax(d, 0.005f);
  }
  return std::nullopt;
}

// What `program`'s export at `voxel` holds around `box` (a box of the frame,
// grown by a millimetre): its hollows, in the frame (each hollow's box
// carried back through the frame), and how many pieces of less than 1 mm³
// lie there on their own.
struct FrameExport {
  std::vector<Bounds> hollows;
  int crumbs = 0;
};

FrameExport export_in_frame(const Program& program, const Affine& frame, const Bounds& box, float voxel) {
  const glm::vec3 lo = box.min - glm::vec3(1.0f), hi = box.max + glm::vec3(1.0f);
  const Bounds world = placed_box(frame.apply((lo + hi) * 0.5f), frame, (hi - lo) * 0.5f);
  auto grid = grid_dims(program, voxel);
  EXPECT_TRUE(grid.ok());
  if (!grid.ok()) return {};
  test::Box keep;
  keep.c = bounds_centre(world);
  keep.half = bounds_half_size(world);
  auto mesh = test::mesh_in_box(program, *grid, keep);
  EXPECT_TRUE(mesh.ok());
  if (!mesh.ok()) return {};
  const Affine back = inverse(frame);
  FrameExport out;
  for (const Bounds& h : test::measure_solid(*mesh, kSliver).hollows) {
    glm::vec3 a(BIG), b(-BIG);
    for (int c = 0; c < 8; ++c) {
      const glm::vec3 corner = back.apply({(c & 1) ? h.max.x : h.min.x, (c & 2) ? h.max.y : h.min.y,
                                           (c & 4) ? h.max.z : h.min.z});
      a = glm::min(a, corner);
      b = glm::max(b, corner);
    }
    out.hollows.push_back(Bounds::finite(a, b));
  }
  for (const MeshPiece& piece : check_welded(*mesh).pieces) out.crumbs += piece.volume > 0.0 && piece.volume < 1.0;
  return out;
}

class DroppedOnUnevenHost : public testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, DroppedOnUnevenHost, testing::ValuesIn(test::part_ids()),
                         [](const auto& info) { return std::string(info.param); });

// The part dropped on a flat plate: its box, and how high its first solid
// stands over each column of a lattice kStep apart across the box (the
// plate's top is at 0), on a lattice of columns kStep apart.
constexpr float kStep = 0.25f;

struct FlatPart {
  Bounds box;
  int nx = 0, ny = 0;
  std::vector<float> top;
  std::optional<Program> program;
  float at(int i, int j) const { return top[static_cast<size_t>(j) * nx + i]; }
  // How far a height h over column (i, j) lies outside the flat heights of
  // the column and its neighbours (for walls that fall between them).
  float off(int i, int j, float h) const {
    float lo = BIG, hi = -BIG;
    for (int b = std::max(j - 1, 0); b <= std::min(j + 1, ny - 1); ++b)
      for (int a = std::max(i - 1, 0); a <= std::min(i + 1, nx - 1); ++a) {
        lo = std::fmin(lo, at(a, b));
        hi = std::fmax(hi, at(a, b));
      }
    return h < lo ? lo - h : (h > hi ? h - hi : 0.0f);
  }
  glm::vec2 column(int i, int j) const { return {box.min.x + kStep * i, box.min.y + kStep * j}; }
};

FlatPart on_a_flat_plate(std::string_view part) {
  FlatPart f;
  Document flat = flat_plate();
  const NodeId id = test::drop_part(flat, part, 0.0f, 0.0f);
  const std::vector<Bounds> own = test::own_boxes(flat, id);
  EXPECT_EQ(own.size(), 1u);
  auto program = compile_document(flat);
  EXPECT_TRUE(program.ok());
  if (own.size() != 1 || !program.ok()) return f;
  f.box = own[0];
  f.program = std::move(*program);
  f.nx = static_cast<int>(std::floor((f.box.max.x - f.box.min.x) / kStep)) + 1;
  f.ny = static_cast<int>(std::floor((f.box.max.y - f.box.min.y) / kStep)) + 1;
  f.top.resize(static_cast<size_t>(f.nx) * f.ny);
  for (int j = 0; j < f.ny; ++j)
    for (int i = 0; i < f.nx; ++i) {
      const glm::vec2 c = f.column(i, j);
      const auto s = first_solid(*f.program, Affine::identity(), c.x, c.y, f.box.max.z + 1.0f, f.box.min.z - 1.0f);
      f.top[static_cast<size_t>(j) * f.nx + i] = s ? s->z : f.box.min.z - 1.0f;
    }
  return f;
}

// Dropped on each host, the part's first solid down each column of its
// frame over the footprint stands as high above the host's surface, along
// the host's normal, as on the flat plate (within 0.3 mm, against the flat
// heights of the column and its neighbours, for walls that fall between
// them): its top where it stands, its floor where it cuts. Columns whose
// host surface is steeper than 60° from the frame's plane are left out (the
// part follows a surface up to 70° and ends beyond: past 84° nothing of it
// is there, kEnded), and so are columns that
// never reach as deep into the host as the part cuts on the plate (on the
// ball smaller than the part a column off its axis runs out of ball first).
// At the export presets the part leaves no hollow that it lacks on the flat
// plate (a hollow of its own may bend with it by as much as the host's
// surface departs from its frame's plane under it). A chip on the small ball
// once sealed its pad recess into a void.
// The part follows the host up to 70° from its frame's plane and ends half a
// map cell past there at most: on columns whose host leans more than 84°
// (past the side of the ball smaller than the part, and of the cylinder)
// nothing of it stands or cuts, but for the fillet of a part blended into
// its host where it ends.
constexpr float kEnded = 0.1045f;  // cos 84°
constexpr float kFillet = 0.6f;    // mm

TEST_P(DroppedOnUnevenHost, KeepsItsHeightsAlongTheNormal) {
  const FlatPart flat = on_a_flat_plate(GetParam());
  ASSERT_TRUE(flat.program);
  const bool inset = find_part(GetParam())->op == CsgOp::Inset;
  std::vector<Bounds> flat_hollows[2];
  const float voxels[2] = {1.0f, 0.3f};
  for (int v = 0; v < 2; ++v)
    flat_hollows[v] = export_in_frame(*flat.program, Affine::identity(), flat.box, voxels[v]).hollows;
  for (const Host& host : kHosts) {
    SCOPED_TRACE(host.name);
    const Document before = host.build();
    Document after = before;
    const NodeId id = test::drop_part(after, GetParam(), host.drop.x, host.drop.y);
    ASSERT_NE(id, 0u);
    const Affine frame = world_matrix(after, id);
    const glm::vec3 up = glm::normalize(frame.apply_dir({0, 0, 1}));
    auto with = compile_document(after);
    auto without = compile_document(before);
    ASSERT_TRUE(with.ok() && without.ok());
    float worst = 0.0f, bend = 0.0f;
    glm::vec2 worst_at{0};
    float worst_h = 0, worst_f = 0;
    int off_columns = 0, ended_off = 0;
    glm::vec2 ended_at{0};
    for (int j = 0; j < flat.ny; ++j)
      for (int i = 0; i < flat.nx; ++i) {
        const glm::vec2 c = flat.column(i, j);
        // The host's surface under the column, and how deep the host
        // reaches below it along the column.
        const auto ground = first_solid(*without, frame, c.x, c.y, flat.box.max.z + 6.0f, flat.box.min.z - 12.0f);
        if (!ground) continue;
        bend = std::fmax(bend, std::fabs(inverse(frame).apply(*ground).z));
        if (!inset) continue;
        const float lean = glm::dot(glm::normalize(gradient(*without, *ground)), up);
        if (lean < kEnded) {
          // Past where it ends, nothing of the part stands or cuts.
          const auto s = first_solid(*with, frame, c.x, c.y, flat.box.max.z + 6.0f, flat.box.min.z - 6.0f);
          if (s && std::fabs(normal_height(*without, *s)) > kFillet && ended_off++ == 0) ended_at = c;
          continue;
        }
        if (lean < 0.5f) continue;
        const float own = flat.at(i, j);
        if (own < 0.0f) {
          float deepest = 0.0f;
          for (float t = 0.0f; t < 12.0f && -deepest < -own + 0.3f; t += 0.1f)
            deepest = std::fmin(deepest, eval_distance(*without, *ground - t * up, BIG));
          if (-deepest < -own + 0.3f) continue;
        }
        const auto s = first_solid(*with, frame, c.x, c.y, flat.box.max.z + 6.0f, flat.box.min.z - 6.0f);
        if (!s) continue;
        const float h = normal_height(*without, *s);
        const float off = flat.off(i, j, h);
        off_columns += off > 0.3f;
        if (off > worst) {
          worst = off;
          worst_at = c;
          worst_h = h;
          worst_f = own;
        }
      }
    EXPECT_LE(worst, 0.3f) << off_columns << " columns off; worst at (" << worst_at.x << ", " << worst_at.y
                           << "): " << worst_h << " along the normal, " << worst_f << " on a flat plate";
    EXPECT_EQ(ended_off, 0) << "columns where the host is steeper than the part follows and the part is there, "
                               "first at ("
                            << ended_at.x << ", " << ended_at.y << ")";
    for (int v = 0; v < 2; ++v) {
      SCOPED_TRACE(testing::Message() << "exported at " << voxels[v] << " mm");
      test::expect_hollows_within(export_in_frame(*with, frame, flat.box, voxels[v]).hollows, flat_hollows[v],
                                  voxels[v] + bend);
    }
  }
}

// Dropped on the middle of a box's edge (the rounding's 45° point) rounded
// from 0.5 to 5 mm, a part bends round the edge however tight it is, as it
// does round a rounding of 6 mm: over every column of its footprint whose
// surface it follows it stands off the surface by less than its own height,
// and exported at 1.0 and 0.3 mm it leaves no hollow that it does not leave
// on a flat plate. (On the tangent plane of a rounding of 2 mm or less,
// parts stood flat, hanging up to 9 mm over the faces, and the dial left
// ten ticks on their own; from 2.5 mm they bent round it.)
TEST_P(DroppedOnUnevenHost, BendsRoundARoundedEdgeOfAnyRadius) {
  if (find_part(GetParam())->op != CsgOp::Inset) return;  // plain nodes stand where they are placed
  const FlatPart flat = on_a_flat_plate(GetParam());
  ASSERT_TRUE(flat.program);
  const float voxels[2] = {1.0f, 0.3f};
  std::vector<Bounds> on_flat[2];
  for (int v = 0; v < 2; ++v) on_flat[v] = export_in_frame(*flat.program, Affine::identity(), flat.box, voxels[v]).hollows;
  for (const float r : {0.5f, 1.5f, 3.0f, 5.0f}) {
    SCOPED_TRACE(testing::Message() << "rounded " << r << " mm");
    const Document before = one_shape(Shape{Shape::RoundBox{{60, 60, 30}, r}}, {0, 0, -15});
    Document after = before;
    const NodeId id = test::drop_part(after, GetParam(), 30.0f - r + r * 0.70710678f, 0.0f);
    ASSERT_NE(id, 0u);
    const Affine frame = world_matrix(after, id);
    const glm::vec3 up = glm::normalize(frame.apply_dir({0, 0, 1}));
    auto host = compile_document(before);
    auto with = compile_document(after);
    ASSERT_TRUE(host.ok() && with.ok());
    float worst = 0.0f, bend = 0.0f;
    for (int j = 0; j < flat.ny; ++j)
      for (int i = 0; i < flat.nx; ++i) {
        const glm::vec2 c = flat.column(i, j);
        const auto ground = first_solid(*host, frame, c.x, c.y, flat.box.max.z + 6.0f, flat.box.min.z - 12.0f);
        if (!ground) continue;
        bend = std::fmax(bend, std::fabs(inverse(frame).apply(*ground).z));
        if (glm::dot(glm::normalize(gradient(*host, *ground)), up) < 0.5f) continue;
        const auto s = first_solid(*with, frame, c.x, c.y, flat.box.max.z + 6.0f, flat.box.min.z - 6.0f);
        if (!s) continue;
        worst = std::fmax(worst, flat.off(i, j, normal_height(*host, *s)));
      }
    EXPECT_LE(worst, flat.box.max.z) << "off the surface under it by more than its own height";
    for (int v = 0; v < 2; ++v) {
      SCOPED_TRACE(testing::Message() << "exported at " << voxels[v] << " mm");
      test::expect_hollows_within(export_in_frame(*with, frame, flat.box, voxels[v]).hollows, on_flat[v],
                                  voxels[v] + bend);
    }
  }
}

// A box 60 × 60 × 40 with its edges rounded at 6 mm, shelled to walls 2 mm
// thick, its top at z = 0; and a plate 2 mm thick, its top at z = 0.
Document shelled_box() {
  Document doc = one_shape(Shape{Shape::RoundBox{{60, 60, 40}, 6}}, {0, 0, -20});
  doc.nodes.back().modifiers.shell = 2;
  return doc;
}

Document thin_plate() { return one_shape(Shape{Shape::RoundBox{{80, 80, 2}, 0.5f}}, {0, 0, -1}); }

// For each column of the part's frame over its footprint (kStep apart),
// whether the part opens the wall under it: down the column from the wall's
// outer surface to its inner one, all is air. (The part stands on its
// columns, at its heights along the normal: down a column it meets its own
// features in their order on a flat plate.)
std::vector<uint8_t> through_columns(const Document& before, std::string_view part, glm::vec2 drop, const Bounds& box,
                                     int nx, int ny) {
  Document after = before;
  const NodeId id = test::drop_part(after, part, drop.x, drop.y);
  EXPECT_NE(id, 0u);
  const Affine frame = world_matrix(after, id);
  auto with = compile_document(after);
  auto without = compile_document(before);
  EXPECT_TRUE(with.ok() && without.ok());
  std::vector<uint8_t> out(static_cast<size_t>(nx) * ny, 0);
  if (!with.ok() || !without.ok()) return out;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const float x = box.min.x + kStep * i, y = box.min.y + kStep * j;
      const auto ground = first_solid(*without, frame, x, y, box.max.z + 6.0f, box.min.z - 12.0f);
      if (!ground) continue;
      const glm::vec3 down = -glm::normalize(frame.apply_dir({0, 0, 1}));
      bool open = true;
      float t = 0.05f;
      for (; t < 12.0f && open && eval_distance(*without, *ground + t * down, 0.0f) < 0.0f; t += 0.05f)
        open = eval_distance(*with, *ground + t * down, 0.0f) > 0.0f;
      out[static_cast<size_t>(j) * nx + i] = open && t < 12.0f;
    }
  return out;
}

// Dropped on the 6 mm rounding of a box shelled to 2 mm walls, a part opens
// the wall only where it opens a flat plate 2 mm thick (or within two
// columns of there, half a millimetre): cut at its own depth below the
// surface under it, it goes no deeper into the wall there than into the
// plate.
TEST_P(DroppedOnUnevenHost, CutsThroughAThinRoundedWallOnlyWhereItCutsAFlatOne) {
  const FlatPart flat = on_a_flat_plate(GetParam());
  ASSERT_TRUE(flat.program);
  const std::vector<uint8_t> plate =
      through_columns(thin_plate(), GetParam(), {0.0f, 0.0f}, flat.box, flat.nx, flat.ny);
  const std::vector<uint8_t> wall = through_columns(shelled_box(), GetParam(),
                                                    {30.0f - 6.0f + 6.0f * 0.70710678f, 0.0f}, flat.box, flat.nx,
                                                    flat.ny);
  int opened = 0;
  glm::vec2 first{0};
  for (int j = 0; j < flat.ny; ++j)
    for (int i = 0; i < flat.nx; ++i) {
      if (!wall[static_cast<size_t>(j) * flat.nx + i]) continue;
      bool there = false;
      for (int b = std::max(j - 2, 0); b <= std::min(j + 2, flat.ny - 1); ++b)
        for (int a = std::max(i - 2, 0); a <= std::min(i + 2, flat.nx - 1); ++a)
          there = there || plate[static_cast<size_t>(b) * flat.nx + a];
      if (!there && opened++ == 0) first = flat.column(i, j);
    }
  EXPECT_EQ(opened, 0) << "columns where the wall opens and the plate does not, first at (" << first.x << ", "
                       << first.y << ")";
}

// The Knurled Rotary Dial dropped on the curved side of a rounded, shelled
// cylinder (radius 37, the cylinder's side 1.35 mm below the dial's flat
// ring at its ticks) and on the top of a torus's tube (radius 7, narrower
// than the dial): exported at Normal, nothing of it is a piece on its own.
// Its ticks, 0.6 mm thick and set 0.45 mm into the host, stand on the
// surface under them and stay joined to it; on the flat plane tangent at
// the point clicked they hung in front of the cylinder's wall, six pieces of
// 0.4 mm³ (twelve on the torus).
TEST(DialOnACurvedSide, KeepsItsTicksOnTheSurfaceAtNormal) {
  struct Case {
    const char* name;
    Document doc;
    Ray drop;
  };
  Document cylinder;
  {
    Node n = new_primitive_node(cylinder, Shape{Shape::Cylinder{37, 94}});
    n.transform.translation = {0, 0, 50};
    n.modifiers.round = 3;
    n.modifiers.shell = 2.5f;
    cylinder.nodes.push_back(std::move(n));
  }
  Document torus;
  torus.nodes.push_back(new_primitive_node(torus, Shape{Shape::Torus{20, 7}}));
  const Case cases[] = {{"on a cylinder's side", cylinder, Ray{{100, 0, 50}, {-1, 0, 0}}},
                        {"on a torus", torus, Ray{{20, 0, 60}, {0, 0, -1}}}};
  constexpr float kVoxel = 0.3f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = c.doc;
    auto host = compile_document(doc);
    ASSERT_TRUE(host.ok());
    const auto at = surface_under_ray(*host, doc, c.drop, false, 1.0f);
    ASSERT_TRUE(at && at->node);
    const auto placed = place_instance(doc, PlaceTarget{PlaceTarget::Part{"rotary_knob"}}, *at);
    ASSERT_TRUE(placed);
    auto program = compile_document(doc);
    ASSERT_TRUE(program.ok());
    auto grid = grid_dims(*program, kVoxel);
    ASSERT_TRUE(grid.ok());
    const test::Box keep = test::grown_box(test::own_boxes(doc, placed->id), 3.0f);
    auto mesh = test::mesh_in_box(*program, *grid, keep);
    ASSERT_TRUE(mesh.ok());
    int small = 0;
    for (const MeshPiece& piece : check_welded(*mesh).pieces) {
      if (!(piece.volume > 0.0 && piece.volume < 1.0)) continue;
      const glm::vec3 mid = 0.5f * (piece.lo + piece.hi);
      ADD_FAILURE() << "a piece of " << piece.volume << " mm³ on its own about (" << mid.x << ", " << mid.y << ", "
                    << mid.z << ")";
      ++small;
    }
    EXPECT_EQ(small, 0);
  }
}

// Parts bent round a tight tip or down a groove's side, exported whole at
// Draft and at Normal, leave nothing on its own under 1 mm³: the
// floors their cuts leave a tenth of a millimetre under their bodies, bent
// with the host, came apart into specks where the grid crossed them (the
// Machined Gear Socket at the x end of an ellipsoid 30 × 15 × 8, 29 of them
// at Normal; the turbine on the groove's 45° side, five).
TEST(BentOverATipOrAGroove, LeavesNoLoosePieceAtDraftOrNormal) {
  Document ellipsoid = one_shape(Shape{Shape::Ellipsoid{{30, 15, 8}}}, {0, 0, 0});
  Document groove = one_shape(Shape{Shape::Box{{80, 80, 20}}}, {0, 0, -10});
  {
    Node cut = new_primitive_node(groove, Shape{Shape::Cylinder{8, 100}});
    cut.transform.translation = {0, 0, 3};
    cut.transform.rotation_deg = {90, 0, 0};
    cut.op = CsgOp::Subtract;
    cut.blend = 3;
    groove.nodes.push_back(std::move(cut));
  }
  const Ray at_the_tip{{60, 0, 0}, {-1, 0, 0}};
  const Ray on_the_side{{8 * 0.70710678f, 0.5f, 60}, {0, 0, -1}};
  struct Case {
    const char* part;
    const Document* host;
    Ray drop;
  };
  const Case cases[] = {{"gear_socket", &ellipsoid, at_the_tip},
                        {"turbine_fan_inset", &ellipsoid, at_the_tip},
                        {"turbine_fan_inset", &groove, on_the_side},
                        {"gear_socket", &groove, on_the_side},
                        {"dsub_connector", &groove, on_the_side}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.part << (c.host == &ellipsoid ? " at the ellipsoid's tip" : " on the groove's side"));
    Document doc = *c.host;
    auto host = compile_document(doc);
    ASSERT_TRUE(host.ok());
    const auto at = surface_under_ray(*host, doc, c.drop, false, 1.0f);
    ASSERT_TRUE(at && at->node);
    const auto placed = place_instance(doc, PlaceTarget{PlaceTarget::Part{c.part}}, *at);
    ASSERT_TRUE(placed);
    auto program = compile_document(doc);
    ASSERT_TRUE(program.ok());
    for (const float voxel : {1.0f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << "exported at " << voxel << " mm");
      ExportSettings settings;
      settings.voxel_size = voxel;
      MeshProgress progress;
      auto mesh = build_mesh(*program, settings, progress);
      ASSERT_TRUE(mesh.ok());
      for (const MeshPiece& piece : check_welded(*mesh).pieces) {
        if (!(piece.volume > 0.0 && piece.volume < 1.0)) continue;
        const glm::vec3 mid = 0.5f * (piece.lo + piece.hi);
        ADD_FAILURE() << "a piece of " << piece.volume << " mm³ on its own about (" << mid.x << ", " << mid.y
                      << ", " << mid.z << ")";
      }
    }
  }
}

}  // namespace
}  // namespace uneven_hosts
}  // namespace kvx
