// Compile time of a document of about 1000 nodes: 40 parts, each a group of 21
// primitives of every shape kind with blends, cuts, intersections and an
// array, an Inset pocket group and an instance of a linked component; and of
// many catalogue parts dropped on one ball, each standing on the host's
// surface as measured under it.
#include <benchmark/benchmark.h>

#include <cmath>

#include <glm/vec3.hpp>

#include "ir/compile.h"
#include "ir/program.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/tree.h"

namespace kvx {
namespace {

Shape shape_of(int i) {
  switch (i % 10) {
    case 0: return Shape{Shape::Sphere{4}};
    case 1: return Shape{Shape::Box{{6, 4, 3}}};
    case 2: return Shape{Shape::RoundBox{{6, 6, 6}, 1}};
    case 3: return Shape{Shape::Cylinder{2, 8}};
    case 4: return Shape{Shape::Capsule{1.5f, 6}};
    case 5: return Shape{Shape::Torus{4, 1}};
    case 6: return Shape{Shape::Cone{3, 6}};
    case 7: return Shape{Shape::Ellipsoid{{4, 3, 2}}};
    case 8: return Shape{Shape::Prism{6, 5, 4}};
    default: return Shape{Shape::Box{{2, 2, 2}}};
  }
}

Node primitive(Document& d, int i) {
  Node n = new_primitive_node(d, shape_of(i));
  n.transform.translation = {float(i % 7) * 3.0f, float(i % 5) * 2.0f, float(i % 3)};
  n.transform.rotation_deg = {float(i * 17 % 90), float(i * 31 % 90), 0};
  n.op = i % 6 == 5 ? CsgOp::Subtract : i % 11 == 10 ? CsgOp::Intersect : CsgOp::Union;
  n.blend = float(i % 4);
  if (i % 9 == 0) n.material.texture = TextureKind::Wood;
  if (i % 13 == 0) n.modifiers.round = 0.5f;
  return n;
}

Document thousand_nodes() {
  Document d;
  Node comp = new_group_node(d);
  for (int i = 0; i < 4; ++i) comp.children()->push_back(primitive(d, i));
  NodeId comp_id = comp.id;
  d.components.push_back(std::move(comp));
  for (int g = 0; g < 40; ++g) {
    Node part = new_group_node(d);
    part.transform.translation = {float(g % 8) * 40.0f, float(g / 8) * 40.0f, 0};
    for (int i = 0; i < 21; ++i) {
      Node n = primitive(d, g * 21 + i);
      if (i == 7) n.array.v = ArrayMode::Linear{3, {2, 0, 0}};
      part.children()->push_back(std::move(n));
    }
    Node pocket = new_group_node(d);
    pocket.op = CsgOp::Inset;
    Node cut = primitive(d, 5);
    cut.op = CsgOp::Subtract;
    pocket.children()->push_back(std::move(cut));
    part.children()->push_back(std::move(pocket));
    part.children()->push_back(new_instance_node(d, comp_id));
    d.nodes.push_back(std::move(part));
  }
  return d;
}

void BM_Compile1000Nodes(benchmark::State& state) {
  Document doc = thousand_nodes();
  size_t nodes = 0;
  for (const Node& n : doc.nodes) visit_preorder(n, [&](const Node&) { ++nodes; });
  for (const Node& n : doc.components) visit_preorder(n, [&](const Node&) { ++nodes; });
  size_t instructions = 0;
  for (auto _ : state) {
    auto r = compile_document(doc);
    if (!r.ok()) state.SkipWithError("compile failed");
    else instructions = r->code.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["nodes"] = double(nodes);
  state.counters["instructions"] = double(instructions);
}
BENCHMARK(BM_Compile1000Nodes)->Unit(benchmark::kMicrosecond);

// What a keystroke in a name costs besides the compile: telling the new
// program from the one in use (they are equal, so every array and table is
// read to the end).
void BM_SameProgram1000Nodes(benchmark::State& state) {
  const Document doc = thousand_nodes();
  auto a = compile_document(doc), b = compile_document(doc);
  if (!a.ok() || !b.ok()) {
    state.SkipWithError("compile failed");
    return;
  }
  for (auto _ : state) {
    const bool same = same_program(*a, *b);
    if (!same) state.SkipWithError("programs differ");
    benchmark::DoNotOptimize(same);
  }
  state.counters["instructions"] = double(a->code.size());
}
BENCHMARK(BM_SameProgram1000Nodes)->Unit(benchmark::kMicrosecond);

// `count` Knurled Rotary Dials dropped on a ball of radius 40, spread over it
// evenly (a Fibonacci lattice), each standing along the ball's normal after
// those dropped before it, as a click on the ball leaves them.
Document dials_on_a_ball(int count) {
  Document d;
  d.nodes.push_back(new_primitive_node(d, Shape{Shape::Sphere{40}}));
  const Part* part = find_part("rotary_knob");
  const NodeId component = insert_part(d, part->id).component;
  for (int i = 0; i < count; ++i) {
    const float z = 1.0f - (2.0f * static_cast<float>(i) + 1.0f) / static_cast<float>(count);
    const float r = std::sqrt(std::fmax(1.0f - z * z, 0.0f));
    const float a = 2.39996323f * static_cast<float>(i);  // the golden angle
    const glm::vec3 normal{r * std::cos(a), r * std::sin(a), z};
    Node dial = new_instance_node(d, component);
    dial.op = part->op;
    dial.blend = part->blend;
    dial.blend_mode = part->blend_mode;
    dial.transform = surface_frame(40.0f * normal, normal);
    d.nodes.push_back(std::move(dial));
  }
  return d;
}

// What an edit costs before its frame in a panel of many parts on one host:
// the compile grows with the parts, each measuring the host under itself.
void BM_CompileDialsOnABall(benchmark::State& state) {
  const Document doc = dials_on_a_ball(static_cast<int>(state.range(0)));
  size_t instructions = 0, maps = 0;
  for (auto _ : state) {
    auto r = compile_document(doc);
    if (!r.ok()) {
      state.SkipWithError("compile failed");
      continue;
    }
    instructions = r->code.size();
    maps = 0;
    for (const Instr& in : r->code) maps += in.op == static_cast<uint32_t>(Op::Conform) && in.a == 1 && in.c != 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["instructions"] = double(instructions);
  state.counters["maps"] = double(maps);
}
BENCHMARK(BM_CompileDialsOnABall)->Arg(10)->Arg(40)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvx

BENCHMARK_MAIN();
