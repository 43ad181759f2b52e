// Catalogue parts dropped the way the viewport drops them on a box's top
// (in its middle, over its edge, on raised text standing on it and on a dial
// dropped there first), and the box then edited: made taller or shorter,
// rounded, shelled or moved. The part rides the host: it stands where the
// host's surface now lies over its origin, along its frame's normal, as it
// stood on the surface before, in the program and in the fine export, and
// undo, redo, save and reopen keep it there.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include "eval/eval.h"
#include "history/history.h"
#include "io/project.h"
#include "ir/bounds.h"
#include "ir/compile.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "parts/parts.h"
#include "scene/edits.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "support/boxed_export.h"
#include "support/drop_part.h"

namespace kvx {
namespace edited_host {
namespace {

// A box 120 × 60 × 20 with its top at z = 0.
Document box_host() {
  Document doc;
  Node box = new_primitive_node(doc, Shape{Shape::Box{{120, 60, 20}}});
  box.transform.translation = {0, 0, -10};
  doc.nodes.push_back(std::move(box));
  return doc;
}

Node& the_box(Document& doc) { return doc.nodes.front(); }

struct Drop {
  const char* name;
  // The host the part is dropped on, and where (straight down).
  std::function<Document()> host;
  std::function<glm::vec2(const Bounds& part)> at;
  bool tops = true;  // the part tops its export about it (not the letters)
};

const Drop kDrops[] = {
    {"in the middle", box_host, [](const Bounds&) { return glm::vec2(0.0f, 0.0f); }},
    // Its footprint reaching past the edge by half its half width.
    {"over its edge", box_host,
     [](const Bounds& b) { return glm::vec2(60.0f - 0.25f * (b.max.x - b.min.x), 0.0f); }},
    {"on raised text",
     [] {
       Document doc = box_host();
       doc.nodes.push_back(new_text_node(doc));  // its letters' tops at z = 2
       return doc;
     },
     [](const Bounds&) { return glm::vec2(-1.5f, 0.3f); }, false},
    {"on another part",
     [] {
       Document doc = box_host();
       test::drop_part(doc, "rotary_knob", 0.0f, 0.0f);
       return doc;
     },
     [](const Bounds&) { return glm::vec2(6.6f, 2.0f); }},
};

struct Edit {
  const char* name;
  void (*apply)(Node& box);
  bool exported;  // also compared in the fine export
};

const Edit kEdits[] = {
    {"made taller", [](Node& b) { std::get<Shape::Box>(b.as<NodeKind::Primitive>()->shape.v).size.z = 26; }, true},
    {"made shorter", [](Node& b) { std::get<Shape::Box>(b.as<NodeKind::Primitive>()->shape.v).size.z = 14; }, false},
    {"rounded", [](Node& b) { b.modifiers.round = 2; }, true},
    {"shelled", [](Node& b) { b.modifiers.shell = 1.5f; }, false},
    {"moved", [](Node& b) { b.transform.translation += glm::vec3(0, 1, 3); }, false},
};

// The part's box as plain nodes on a flat plate at its own origin, for
// where to drop it.
Bounds footprint(std::string_view part) {
  Document flat = box_host();
  const NodeId id = test::drop_part(flat, part, 0.0f, 0.0f);
  const std::vector<Bounds> own = test::own_boxes(flat, id);
  return own.empty() ? Bounds{} : own[0];
}

// The height of the first solid straight down through (x, y) from `from`,
// to a hundredth of a millimetre; none above `to`.
std::optional<float> top_at(const Program& p, float x, float y, float from, float to) {
  float z = from;
  while (z > to) {
    const float d = eval_distance(p, {x, y, z}, 0.05f);
    if (d < 0.005f) return z;
    z -= std::fmax(d, 0.005f);
  }
  return std::nullopt;
}

struct Scene {
  Document doc;
  std::vector<Bounds> part;  // the dropped part's boxes
  glm::vec3 origin{0.0f};    // its frame's origin
  glm::vec3 up{0.0f, 0.0f, 1.0f};  // its frame's normal
  std::optional<Program> with, without;
};

Scene compiled(Document doc, NodeId id) {
  Scene s;
  s.part = test::own_boxes(doc, id);
  s.origin = world_matrix(doc, id).apply(glm::vec3(0.0f));
  s.up = glm::normalize(world_matrix(doc, id).apply_dir({0.0f, 0.0f, 1.0f}));
  Document without = doc;
  EXPECT_TRUE(remove_node(without, id));
  auto with = compile_document(doc);
  auto host = compile_document(without);
  EXPECT_TRUE(with.ok() && host.ok());
  if (with.ok() && host.ok()) {
    s.with = std::move(*with);
    s.without = std::move(*host);
  }
  s.doc = std::move(doc);
  return s;
}

// How many points of a lattice 0.5 mm apart over the part's boxes (grown by
// a millimetre) are solid with the part dropped on the host and air after
// the host's edit, or the other way round, the part moved by `move`: only
// where the host alone has the same distance there, moved by the same (the
// letters that a lower top leaves standing, the shelled box's wall and the
// rounded box's edge are the host's own change, and what the part cuts or
// blends there changes with them), and half a millimetre or more from the
// host's surface, beyond the parts' blends with it (a part that a rounded
// edge now bends blends with its host at the conform factor).
int moved_otherwise(const Scene& before, const Scene& after, const glm::vec3& move, glm::vec3& first) {
  int off = 0;
  for (const Bounds& b : before.part)
    for (float z = b.min.z - 1.0f; z <= b.max.z + 1.0f; z += 0.5f)
      for (float y = b.min.y - 1.0f; y <= b.max.y + 1.0f; y += 0.5f)
        for (float x = b.min.x - 1.0f; x <= b.max.x + 1.0f; x += 0.5f) {
          const glm::vec3 p = glm::vec3(x, y, z) + test::kOffLattice * 0.5f;
          const float h0 = eval_distance(*before.without, p, 0.0f), h1 = eval_distance(*after.without, p + move, 0.0f);
          if (!(std::fabs(h1 - h0) <= 0.01f) || std::fabs(h0) < 0.5f) continue;
          const float d0 = eval_distance(*before.with, p, 0.0f), d1 = eval_distance(*after.with, p + move, 0.0f);
          if (std::fabs(d0) < 0.02f || std::fabs(d1) < 0.02f || (d0 < 0.0f) == (d1 < 0.0f)) continue;
          if (off++ == 0) first = p;
        }
  return off;
}

// The first surface of the program `p` along the line through `from` in
// direction -`up`, as a distance along `up` from `from`; none within `reach`.
std::optional<float> down_to(const Program& p, const glm::vec3& from, const glm::vec3& up, float reach) {
  float t = 0.0f;
  while (t < 2.0f * reach) {
    const float d = eval_distance(p, from - t * up, 0.05f);
    if (d < 0.005f) return reach - t;
    t += std::fmax(d, 0.005f);
  }
  return std::nullopt;
}

// The top of the fine export about the part (moved by `move`), and its
// pieces of less than 1 mm³ there.
struct Export {
  float top = -BIG;
  int crumbs = 0;
};

Export fine_export(const Scene& s, const glm::vec3& move) {
  Export out;
  auto grid = grid_dims(*s.with, 0.3f);
  EXPECT_TRUE(grid.ok());
  if (!grid.ok()) return out;
  test::Box keep = test::grown_box(s.part, 1.0f);
  keep.c += move;
  auto mesh = test::mesh_in_box(*s.with, *grid, keep);
  EXPECT_TRUE(mesh.ok());
  if (!mesh.ok()) return out;
  for (const glm::vec3& v : mesh->positions) out.top = std::fmax(out.top, v.z);
  for (const MeshPiece& piece : check_welded(*mesh).pieces) out.crumbs += piece.volume > 0.0 && piece.volume < 1.0;
  return out;
}

// The parts set into their host: the 3D-print holes and the standoff are
// plain nodes, and stand where they were placed.
std::vector<std::string_view> inset_parts() {
  std::vector<std::string_view> out;
  for (const std::string_view id : test::part_ids())
    if (find_part(id)->op == CsgOp::Inset) out.push_back(id);
  return out;
}

class RidesItsHost : public testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, RidesItsHost, testing::ValuesIn(inset_parts()),
                         [](const auto& info) { return std::string(info.param); });

// Wherever it was dropped on the box, the part moves with the host's
// surface over its origin when the box is edited, and nothing else of it
// changes: the field about it is the field before, moved by as much; and
// exported at 0.3 mm its top moves by as much, leaving no crumb it did not
// leave before. (A part standing flat over an edge, on text or on another
// part stayed where it was dropped: buried in a taller box, hanging over a
// shorter one.)
TEST_P(RidesItsHost, WhenTheBoxIsEdited) {
  const Bounds size = footprint(GetParam());
  ASSERT_EQ(size.kind, BoundsKind::Finite);
  for (const Drop& drop : kDrops) {
    SCOPED_TRACE(drop.name);
    Document doc = drop.host();
    const glm::vec2 at = drop.at(size);
    const NodeId id = test::drop_part(doc, GetParam(), at.x, at.y);
    ASSERT_NE(id, 0u);
    const Scene before = compiled(doc, id);
    ASSERT_TRUE(before.with);
    // The host's surface along the frame's normal through its origin.
    constexpr float kReach = 20.0f;
    const glm::vec3 above = before.origin + kReach * before.up;
    const std::optional<float> ground = down_to(*before.without, above, before.up, kReach);
    ASSERT_TRUE(ground);
    std::optional<Export> dropped;
    for (const Edit& edit : kEdits) {
      SCOPED_TRACE(edit.name);
      Document edited = doc;
      edit.apply(the_box(edited));
      const Scene after = compiled(edited, id);
      ASSERT_TRUE(after.with);
      // How far the host's surface there moved along the normal.
      const std::optional<float> now = down_to(*after.without, above, before.up, kReach);
      ASSERT_TRUE(now);
      const glm::vec3 move = (*now - *ground) * before.up;
      glm::vec3 first{0.0f};
      const int off = moved_otherwise(before, after, move, first);
      EXPECT_EQ(off, 0) << "points where the part did not move by " << *now - *ground
                        << " along its normal with the host, first at (" << first.x << ", " << first.y << ", "
                        << first.z << ")";
      if (!edit.exported) continue;
      if (!dropped) dropped = fine_export(before, glm::vec3(0.0f));
      const Export now_export = fine_export(after, move);
      if (drop.tops) {
        EXPECT_NEAR(now_export.top, dropped->top + move.z, 0.3f) << "the fine export's top about the part";
      }
      EXPECT_LE(now_export.crumbs, dropped->crumbs) << "pieces of less than 1 mm³ about the part";
    }
  }
}

// The D-Sub over the edge of a box made taller: undo takes it back down with
// the top, redo up again, and the saved file reopens to the same program.
TEST(RidesItsHost, ThroughUndoRedoAndASavedFile) {
  Document doc = box_host();
  const NodeId id = test::drop_part(doc, "dsub_connector", 52.0f, 0.0f);
  ASSERT_NE(id, 0u);
  Document taller = doc;
  kEdits[0].apply(the_box(taller));
  auto dropped = compile_document(doc);
  auto edited = compile_document(taller);
  ASSERT_TRUE(dropped.ok() && edited.ok());
  ASSERT_FALSE(same_program(*dropped, *edited));
  // The port's top rose with the box's.
  const auto top0 = top_at(*dropped, 52.0f, 0.0f, 40.0f, -40.0f), top1 = top_at(*edited, 52.0f, 0.0f, 40.0f, -40.0f);
  ASSERT_TRUE(top0 && top1);
  EXPECT_NEAR(*top1 - *top0, 3.0f, 0.01f);

  History history;
  history.clear(doc);
  Document live = taller;
  history.commit(live);
  history.undo_step(live);
  auto undone = compile_document(live);
  ASSERT_TRUE(undone.ok());
  EXPECT_TRUE(same_program(*undone, *dropped));
  history.redo_step(live);
  auto redone = compile_document(live);
  ASSERT_TRUE(redone.ok());
  EXPECT_TRUE(same_program(*redone, *edited));

  auto reopened = parse_project(project_json(live));
  ASSERT_TRUE(reopened.ok());
  auto again = compile_document(*reopened);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(same_program(*again, *edited));
}

}  // namespace
}  // namespace edited_host
}  // namespace kvx
