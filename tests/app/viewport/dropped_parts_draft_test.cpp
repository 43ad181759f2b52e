// Dropped parts exported as a user exports them: the whole scene at the Draft
// preset, each document on the grid its own export takes. The inset parts and
// the same parts as plain nodes sit on grids up to a voxel apart (the inset
// blocks' boxes reach deeper and set another scene box), so their thin gaps
// and tops may differ by a fraction of a voxel, but the inset export has no
// hollow the plain one lacks and tops out where it does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "eval/eval.h"
#include "export/mesh_export.h"
#include "ir/bounds.h"
#include "ir/compile.h"
#include "mesh/mesh.h"
#include "mesh/open_edges.h"
#include "scene/factories.h"
#include "scene/tree.h"
#include "support/boxed_export.h"
#include "support/drop_part.h"

namespace kvx {
namespace {

// A 40 × 40 × 10 plate with its top at z = 0.
Document plate() {
  Document doc;
  Node n = new_primitive_node(doc, Shape{Shape::RoundBox{{40, 40, 10}, 1}});
  n.transform.translation = {0, 0, -5};
  doc.nodes.push_back(std::move(n));
  return doc;
}

Document louver_on_a_raised_dial() {
  Document doc = plate();
  const NodeId dial = test::drop_part(doc, "rotary_knob", 0.0f, 0.0f);
  if (Node* n = find_node_mut(doc.nodes, dial)) n->transform.translation.z += 0.5f;
  test::drop_part(doc, "diag_louver_vent", 0.0f, 0.0f);
  return doc;
}

Document four_stacked_chips() {
  Document doc = plate();
  for (int i = 0; i < 4; ++i) test::drop_part(doc, "ic_microchip", 0.0f, 0.0f);
  return doc;
}

struct Export {
  float top = -BIG;
  std::vector<Bounds> hollows;  // of more than a sliver's volume
};

// The document exported at `voxel` on its own grid, as the export does.
Export exported(const Document& doc, float voxel) {
  Export out;
  auto program = compile_document(doc);
  EXPECT_TRUE(program.ok());
  if (!program.ok()) return out;
  ExportSettings settings;
  settings.voxel_size = voxel;
  MeshProgress progress;
  auto mesh = build_mesh(*program, settings, progress);
  EXPECT_TRUE(mesh.ok());
  if (!mesh.ok()) return out;
  for (const glm::vec3& v : mesh->positions) out.top = std::fmax(out.top, v.z);
  for (const MeshPiece& piece : check_welded(*mesh).pieces)
    if (piece.volume < -0.05) out.hollows.push_back(Bounds::finite(piece.lo, piece.hi));
  return out;
}

// A louver dropped on a dial that was lifted half a millimetre off its plate
// once left seven sealed hollows (62 mm³) that the plain parts lack; four
// chips dropped one on another topped 0.94 mm off the plain chips.
TEST(DroppedPartsAtDraft, OnTheirOwnGridTheyKeepToThePlainParts) {
  const float voxel = QUALITY_PRESETS[0].voxel_size;
  struct Case {
    const char* name;
    Document doc;
  } const cases[] = {{"a louver on a raised dial", louver_on_a_raised_dial()},
                     {"four stacked chips", four_stacked_chips()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Export inset = exported(c.doc, voxel), plain = exported(test::as_plain_nodes(c.doc), voxel);
    EXPECT_NEAR(inset.top, plain.top, 0.3f);
    test::expect_hollows_within(inset.hollows, plain.hollows, voxel);
  }
}

}  // namespace
}  // namespace kvx
