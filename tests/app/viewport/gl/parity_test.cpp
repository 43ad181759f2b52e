// The GLSL interpreter against the CPU interpreter: a compute shader built from
// the viewport's own snippets evaluates map_full and map_dist at a few hundred
// points of each compiled scene, and every result must match eval_floor.
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "app/viewport/gl/gl_fixture.h"
#include "core/eval/compiled_scenes.h"
#include "demo/scenes.h"
#include "eval/eval.h"
#include "parts/parts.h"
#include "scene/factories.h"

namespace kvx::test::parity {
namespace {

// What the compute shader writes for one point. dist4_d and dist5_d: its
// distance from map_dist_4 and map_dist_5, run with the neighbouring queries
// (map_dist_5 at each neighbour's own floor).
struct Probe {
  float full_d, dist_d, prim_bits, dist4_d;
  float col[3], dist5_d;
  float mat[4], coat[4];
};
static_assert(sizeof(Probe) == 64);

const std::string kProbeMain = R"glsl(
layout(local_size_x = 64) in;
layout(std430, binding = 6) readonly buffer Queries { vec4 queries[]; };  // point, floor
struct Probe { vec4 d; vec4 col; vec4 mat; vec4 coat; };
layout(std430, binding = 7) writeonly buffer Probes { Probe probes[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= uint(queries.length())) return;
  vec4 q = queries[i];
  g_floor = q.w;
  Hit h = map_full(q.xyz);
  g_floor = q.w;
  float d = map_dist(q.xyz);
  // The same point among its neighbours (which take other jumps), run together.
  uint last = uint(queries.length()) - 1u;
  uint b4 = i - i % 4u, b5 = i - i % 5u;
  vec3 p4[4];
  for (int k = 0; k < 4; ++k) p4[k] = queries[min(b4 + uint(k), last)].xyz;
  vec3 p5[5];
  float f5[5];  // each with its own floor, as the thickness taps are
  for (int k = 0; k < 5; ++k) {
    p5[k] = queries[min(b5 + uint(k), last)].xyz;
    f5[k] = queries[min(b5 + uint(k), last)].w;
  }
  float d4[4], d5[5];
  g_floor = q.w;
  map_dist_4(p4, d4);
  map_dist_5(p5, f5, d5);
  probes[i].d = vec4(h.d, d, uintBitsToFloat(h.prim), d4[i - b4]);
  probes[i].col = vec4(h.col, d5[i - b5]);
  probes[i].mat = h.mat;
  probes[i].coat = h.coat;
}
)glsl";

std::vector<Probe> run_probes(const Program& p, const ShaderFeatures& f, const std::vector<glm::vec4>& queries) {
  gl::Program prog = compute_program(f, kProbeMain);
  if (!prog) return {};
  BoundProgram bound(p);
  gl::Buffer in = data_buffer(queries.data(), queries.size() * sizeof(glm::vec4));
  auto out = gl::create_buffer("probes", queries.size() * sizeof(Probe));
  EXPECT_TRUE(out.ok());
  if (!out.ok()) return {};
  bound.bind();
  glUseProgram(prog.id());
  glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 6, in.name.id(), 0,
                    static_cast<GLsizeiptr>(queries.size() * sizeof(glm::vec4)));
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, out->name.id());
  glDispatchCompute(static_cast<GLuint>((queries.size() + 63) / 64), 1, 1);
  glUseProgram(0);
  return read_buffer<Probe>(*out, queries.size());
}

// Points across the scene's box (grown by a fifth) and points pulled onto the
// surface by a Newton step, with the cull floors the viewport uses cycling
// through them.
std::vector<glm::vec4> sample_points(const Program& p, int count, uint32_t seed) {
  auto box = scene_bounds(p);
  EXPECT_TRUE(box);
  if (!box) return {};
  const glm::vec3 size = box->max - box->min;
  const glm::vec3 lo = box->min - 0.2f * size, hi = box->max + 0.2f * size;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f), offset(-0.4f, 0.2f);
  const float floors[] = {0.0f, 0.0004f, 0.05f, 2.0f, 40.0f};
  std::vector<glm::vec4> out;
  for (int i = 0; i < count; ++i) {
    glm::vec3 at = lo + (hi - lo) * glm::vec3(u(rng), u(rng), u(rng));
    if (i % 2) {  // near the surface, on either side
      glm::vec3 n(0, 0, 1);
      for (int step = 0; step < 3; ++step) {
        const float d = eval_distance(p, at, BIG);
        if (std::fabs(d) > 1e6f) break;
        n = calc_normal(p, at, 1e-3f);
        at -= d * n;
      }
      at += offset(rng) * n;
    }
    out.emplace_back(at, floors[i % 5]);
  }
  return out;
}

// Points on a shell around every primitive and field: each one's own surface,
// reached from random directions by Newton steps in its local frame, then
// moved off it by a small share of its size to either side. Random points in
// the box rarely come near a small shape, so a slip in one shape's formula
// would go unseen.
std::vector<glm::vec4> shell_points(const Program& p, int per_shape, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const float offsets[] = {-0.05f, -0.01f, -0.001f, 0.0f, 0.001f, 0.01f, 0.05f, 0.2f};
  const float floors[] = {0.0f, 0.0004f, 0.05f};
  std::vector<glm::vec4> out;
  for (const Instr& I : p.code) {
    const bool shape = I.op == 1 && I.a != 8;  // a half-space has no shell
    if (!shape && I.op != 6) continue;
    auto sdf = [&](const glm::vec3& q) {
      return shape ? shape_sdf(I.a, I.v3, q) : field_sdf(p.fields.data(), p.fields.size(), I.a, I.c, I.v3, q);
    };
    const glm::mat3 to_local = glm::transpose(glm::mat3(glm::vec3(I.v0.x, I.v0.y, I.v0.z),
                                                        glm::vec3(I.v1.x, I.v1.y, I.v1.z),
                                                        glm::vec3(I.v2.x, I.v2.y, I.v2.z)));
    const glm::vec3 shift(I.v0.w, I.v1.w, I.v2.w);
    const glm::mat3 to_world = glm::inverse(to_local);
    const float size = std::fmax(std::fabs(sdf(glm::vec3(0.0f))), 0.05f);
    const float h = 1e-3f * size;
    for (int k = 0; k < per_shape; ++k) {
      glm::vec3 dir(gauss(rng), gauss(rng), gauss(rng));
      if (!(glm::length(dir) > 1e-3f)) continue;
      glm::vec3 q = glm::normalize(dir) * (1.5f * size);
      glm::vec3 n(0.0f);
      for (int step = 0; step < 12; ++step) {
        const float d = sdf(q);
        const glm::vec3 g(sdf(q + glm::vec3(h, 0, 0)) - sdf(q - glm::vec3(h, 0, 0)),
                          sdf(q + glm::vec3(0, h, 0)) - sdf(q - glm::vec3(0, h, 0)),
                          sdf(q + glm::vec3(0, 0, h)) - sdf(q - glm::vec3(0, 0, h)));
        if (!(glm::length(g) > 1e-9f)) break;
        n = glm::normalize(g);
        q -= d * n;
      }
      if (!(std::fabs(sdf(q)) < 0.01f * size) || !(glm::length(n) > 0.5f)) continue;
      q += offsets[k % 8] * size * n;
      out.emplace_back(to_world * (q - shift), floors[k % 3]);
    }
  }
  return out;
}

// The agreement asked for is 1e-4 · max(1, |d|); llvmpipe computes the same
// operations in the same order as the CPU and stays within 1e-6, so a tenth of
// that still leaves room while catching small slips in a formula.
float distance_tolerance(float d) { return 1e-5f * std::fmax(1.0f, std::fabs(d)); }
constexpr float kAttributeTolerance = 5e-4f;

bool close_attrs(const Hit& h, const Probe& g) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(h.col[k] - g.col[k]) <= kAttributeTolerance)) return false;
  for (int k = 0; k < 4; ++k)
    if (!(std::fabs(h.mat[k] - g.mat[k]) <= kAttributeTolerance) ||
        !(std::fabs(h.coat[k] - g.coat[k]) <= kAttributeTolerance))
      return false;
  return true;
}

uint32_t prim_of(const Probe& g) {
  uint32_t v;
  std::memcpy(&v, &g.prim_bits, 4);
  return v;
}

// A mismatch of prim id or attributes is a tie or a seam (a hard colour edge,
// a checker or weave cell edge) when the CPU itself gives the GPU's answer a
// hair away from the point.
bool explained_by_a_neighbour(const Program& p, const glm::vec4& q, const Probe& g) {
  const float delta = 1e-3f * std::fmax(1.0f, glm::length(glm::vec3(q)));
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      glm::vec3 at(q);
      at[axis] += sign * delta;
      const Hit h = eval_floor(p, at, q.w);
      if (h.prim == prim_of(g) && close_attrs(h, g)) return true;
    }
  return false;
}

struct ParityCase {
  const char* name;
  Document doc;
};

// Every op, every shape kind, both field kinds, every blend, every bound mode
// and every texture occur in at least one of these.
std::vector<ParityCase> parity_cases();

// `reaches_inside`: the points are meant to reach into the solid (a scene cut
// by a final intersection hides most shells).
void expect_parity(const Program& p, const ShaderFeatures& f, const std::vector<glm::vec4>& queries,
                   bool reaches_inside = true) {
  const int count = static_cast<int>(queries.size());
  const std::vector<Probe> probes = run_probes(p, f, queries);
  ASSERT_EQ(probes.size(), queries.size());
  int distance_faults = 0, explained = 0, unexplained = 0, inside = 0, same_bits = 0, same_together = 0;
  std::ostringstream report;
  for (size_t i = 0; i < queries.size(); ++i) {
    const glm::vec3 at(queries[i]);
    const float floor = queries[i].w;
    const Hit h = eval_floor(p, at, floor);
    const Probe& g = probes[i];
    inside += h.d < 0;
    same_bits += std::memcmp(&g.full_d, &g.dist_d, 4) == 0;
    same_together += std::memcmp(&g.dist4_d, &g.dist_d, 4) == 0 && std::memcmp(&g.dist5_d, &g.dist_d, 4) == 0;
    const bool d_ok = std::fabs(g.full_d - h.d) <= distance_tolerance(h.d) &&
                      std::fabs(g.dist_d - h.d) <= distance_tolerance(h.d);
    if (!d_ok) {
      if (++distance_faults <= 5)
        report << "distance at (" << at.x << ", " << at.y << ", " << at.z << ") floor " << floor << ": cpu " << h.d
               << " gpu " << g.full_d << " / " << g.dist_d << "\n";
      continue;
    }
    if (h.prim == prim_of(g) && close_attrs(h, g)) continue;
    if (explained_by_a_neighbour(p, queries[i], g)) {
      ++explained;
      continue;
    }
    if (++unexplained <= 5)
      report << "attributes at (" << at.x << ", " << at.y << ", " << at.z << ") floor " << floor << ": prim cpu "
             << h.prim << " gpu " << prim_of(g) << ", colour cpu (" << h.col.x << ", " << h.col.y << ", " << h.col.z
             << ") gpu (" << g.col[0] << ", " << g.col[1] << ", " << g.col[2] << "), roughness cpu " << h.mat.y
             << " gpu " << g.mat[1] << "\n";
  }
  EXPECT_EQ(distance_faults, 0) << report.str();
  EXPECT_EQ(unexplained, 0) << report.str();
  // Ties and seams are rare; many of them would hide a real difference.
  EXPECT_LE(explained, count / 50);
  if (reaches_inside) {
    EXPECT_GT(inside, count / 20);
  }
  // One body serves both interpreters, so their distances are the same; a
  // point run together with others gets the bits of its own run.
  EXPECT_EQ(same_bits, count);
  EXPECT_EQ(same_together, count);
}

class InterpreterParity : public GlTest {};

TEST_F(InterpreterParity, SpecialisedShaderAgreesWithTheCpuOnEveryScene) {
  uint32_t seed = 11;
  for (const ParityCase& c : parity_cases()) {
    SCOPED_TRACE(c.name);
    const Program p = compiled(c.doc);
    const ShaderFeatures f = shader_features(p.code.data(), p.code.size());
    expect_parity(p, f, sample_points(p, 384, seed++));
  }
}

TEST_F(InterpreterParity, AgreesOnShellsAroundEveryPrimitive) {
  uint32_t seed = 31;
  for (const ParityCase& c : parity_cases()) {
    SCOPED_TRACE(c.name);
    const Program p = compiled(c.doc);
    const ShaderFeatures f = shader_features(p.code.data(), p.code.size());
    const std::vector<glm::vec4> queries = shell_points(p, 8, seed++);
    size_t shapes = 0;
    for (const Instr& I : p.code) shapes += (I.op == 1 && I.a != 8) || I.op == 6;
    EXPECT_GE(queries.size(), 6 * shapes);  // nearly every point reached its shape's surface
    expect_parity(p, f, queries, false);
  }
}

// The program with every feature runs the same bytecode to the same results:
// leaving features out never changes what the rest computes.
TEST_F(InterpreterParity, UnspecialisedShaderAgreesToo) {
  const std::vector<ParityCase> cases = parity_cases();
  const Program p = compiled(cases[1].doc);
  expect_parity(p, ShaderFeatures::all(), sample_points(p, 256, 5));
}

// A bound's test as the shader writes it (its threshold, the distance it
// takes and its idle skip) against the CPU's (bound_threshold,
// tested_distance, test_idle), over a table of tests as the compiler writes
// them: in programs with inset blocks, whose tests grow with the floor and
// skip idle, in programs without, whose tests skip idle but never grow, and
// in programs with no idle mark either, whose shader leaves both out.
struct TestCase {
  glm::vec4 head;  // mode, threshold v0.w, idle mark v1.w, growth word (bits)
  glm::vec4 at;    // box distance, floor, distance scale, value on top
};
struct TestProbe {
  float threshold, tested;
  uint32_t culled, idle;
};
static_assert(sizeof(TestCase) == 32 && sizeof(TestProbe) == 16);

const std::string kTestMain = R"glsl(
layout(local_size_x = 64) in;
layout(std430, binding = 6) readonly buffer Cases { vec4 cases[]; };
struct Probe { float threshold; float tested; uint culled; uint idle; };
layout(std430, binding = 7) writeonly buffer Probes { Probe probes[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (2u * i + 1u >= uint(cases.length())) return;
  vec4 head = cases[2u * i], at = cases[2u * i + 1u];
  uint mode = uint(head.x);
  vec4 g = bound_growth(floatBitsToUint(head.w));
  float thr = THRESHOLD(mode, head.y, g, at.y);
  float tested = TESTED_DISTANCE(mode, at.x);
  bool idle = TEST_IDLE(mode, at.x, at.z, true, at.w, head.z);
  probes[i] = Probe(thr, tested, tested > thr || idle ? 1u : 0u, idle ? 1u : 0u);
}
)glsl";

TEST_F(InterpreterParity, BoundTestsTakeTheCpusThresholdsAndIdleSkips) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  auto any = [&](float hi) { return hi * u(rng) * u(rng); };
  struct Kind {
    const char* name;
    bool blocks, marks;
  };
  for (const auto& [name, blocks, marks] : {Kind{"with inset blocks", true, true}, Kind{"without", false, true},
                                            Kind{"without blocks or idle marks", false, false}}) {
    SCOPED_TRACE(name);
    std::vector<Instr> tests;
    std::vector<TestCase> cases;
    const float floors[] = {0.0f, 0.0004f, 0.05f, 1.0f, 2.0f, 7.5f, 40.0f, 300.0f};
    for (int k = 0; k < 2048; ++k) {
      Instr I;
      I.op = static_cast<uint32_t>(Op::Bound);
      I.a = blocks ? static_cast<uint32_t>(k % 3) : static_cast<uint32_t>(k % 2);
      I.v0.w = any(40.0f);
      BoundGrowth g{k % 4 == 0 ? BIG : any(60.0f), any(30.0f), any(20.0f)};
      if (!blocks) g = {0.0f, 0.0f, I.v0.w};
      I.c = pack_bound_growth(g);
      if (!blocks) I.v0.w = g.padding;
      I.v1.w = marks && k % 5 != 0 ? 1.0f + any(12.0f) : 0.0f;
      tests.push_back(I);
      const glm::vec4 at{any(80.0f), floors[k % 8], 0.2f + 2.0f * u(rng), (u(rng) - 0.5f) * any(100.0f)};
      cases.push_back({{static_cast<float>(I.a), I.v0.w, I.v1.w, std::bit_cast<float>(I.c)}, at});
    }
    ShaderFeatures f = ShaderFeatures::all();
    if (!blocks) f.bounds &= ~BOUND_CLAMP_TOP;
    if (!marks) f.bounds &= ~BOUND_IDLE;
    gl::Program prog = compute_program(f, std::string(GLSL_INTERPRETER_DEFS) + kTestMain);
    ASSERT_TRUE(prog);
    gl::Buffer in = data_buffer(cases.data(), cases.size() * sizeof(TestCase));
    auto out = gl::create_buffer("test probes", cases.size() * sizeof(TestProbe));
    ASSERT_TRUE(out.ok());
    glUseProgram(prog.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, in.name.id());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, out->name.id());
    glDispatchCompute(static_cast<GLuint>((cases.size() + 63) / 64), 1, 1);
    glUseProgram(0);
    const std::vector<TestProbe> got = read_buffer<TestProbe>(*out, cases.size());
    int differ = 0, culled = 0, idle = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
      Instr I = tests[k];
      const BoundGrowth g = unpack_bound_growth(I.c);
      I.v2 = {g.cap, g.base, g.padding, 0.0f};
      const glm::vec4& at = cases[k].at;
      const float thr = bound_threshold(I, at.y), tested = tested_distance(I, at.x);
      const bool skips = test_idle(I.a == 2 ? tested : at.x * at.z, at.w, I.v1.w);
      const bool cull = tested > thr || skips;
      culled += cull;
      idle += skips;
      if ((std::memcmp(&thr, &got[k].threshold, 4) != 0 || std::memcmp(&tested, &got[k].tested, 4) != 0 ||
           (got[k].culled != 0) != cull || (got[k].idle != 0) != skips) &&
          ++differ <= 3)
        ADD_FAILURE() << "test " << k << " mode " << I.a << " floor " << at.y << ": threshold " << got[k].threshold
                      << " for " << thr << ", culled " << got[k].culled << " for " << cull;
    }
    EXPECT_EQ(differ, 0);
    // Both ways of every decision come up.
    EXPECT_GT(culled, 200);
    EXPECT_LT(culled, 1848);
    if (marks) {
      EXPECT_GT(idle, 100);
    }
  }
}

std::vector<ParityCase> parity_cases() {
  std::vector<ParityCase> cases;
  cases.push_back({"start-up", default_scene()});
  cases.push_back({"textured shapes and blends", textured_document()});
  cases.push_back({"arrays", arrays_document()});
  cases.push_back({"text and relief", media_document()});
  cases.push_back({"inset blocks and instances", inset_document()});
  // A connector whose well reaches the mid-plane of its thin plate: below it
  // the block keeps the plate's value, and its box skips it at every floor.
  cases.push_back({"inset on a thin plate", part_plate_scene("aviation_connector").doc});
  // Rows of parts side by side, each row tested together, at shading's floors too.
  cases.push_back({"rows of inset parts", inset_scene()});
  // Rows of blended shapes and cuts with no inset block: many tests, run in
  // their own loop, that skip their operands as idle.
  cases.push_back({"rows of blended shapes", stress_scene(64)});
  // A chip wider than the ball it stands on: its map ends past the ball's
  // side, and there its children end.
  {
    Document chip;
    chip.nodes.push_back(sphere(chip, 8, {0, 0, -8}));
    Node inst = new_instance_node(chip, insert_part(chip, "ic_microchip").component);
    inst.transform = surface_frame({0, 0, 0}, {0, 0, 1});
    inst.op = CsgOp::Inset;
    chip.nodes.push_back(std::move(inst));
    cases.push_back({"a part wider than its host", std::move(chip)});
  }

  // Inset text and relief on a sphere, a decal, a half-space, an empty
  // group, and material extras that only travel through the attributes.
  Document d;
  Node host = sphere(d, 15);
  host.material.translucency = 0.5f;
  host.material.emission = 0.8f;
  host.material.clearcoat = 0.6f;
  host.material.scratches = 0.3f;
  Node label = text(d, "Kx", 8, 2, 0.3f);
  label.op = CsgOp::Inset;
  label.transform.translation = {0, -14, 2};
  label.transform.rotation_deg = {90, 0, 0};
  Node stamp = relief(d, {10, 10}, 1.5f, 0.5f);
  stamp.op = CsgOp::Inset;
  stamp.transform.translation = {0, 0, 14.5f};
  stamp.transform.scale = 1.3f;
  Node sticker = decal(d, "", {8, 8}, 4);
  sticker.transform.translation = {14, 0, 0};
  Node cut = new_primitive_node(d, Shape{Shape::Plane{}});
  cut.op = CsgOp::Intersect;
  cut.blend = 1;
  cut.blend_mode = BlendMode::Chamfer;
  cut.transform.translation = {0, 0, 9};
  cut.keep_host_color = true;
  Node nothing = group(d, {}, CsgOp::Subtract);
  Node glass = test::box(d, {6, 6, 30}, {0, 0, 0});
  glass.material.transparency = 0.9f;
  glass.color_bleed = 1.0f;
  glass.blend = 2;
  Node part = group(d, {std::move(host), std::move(label), std::move(stamp), std::move(sticker), std::move(cut),
                        std::move(nothing), std::move(glass)});
  part.modifiers.shell = 1.5f;
  part.modifiers.round = 0.5f;
  d.nodes.push_back(std::move(part));
  cases.push_back({"inset fields, decal, plane, empty group, extras", std::move(d)});

  // Every shape kind alone in a plain union, turned and in a few proportions,
  // so each one's own surface is what a shell around it sees.
  Document kinds;
  const Shape shapes[] = {Shape{Shape::Sphere{3}},
                          Shape{Shape::Box{{6, 4, 3}}},
                          Shape{Shape::RoundBox{{6, 5, 4}, 1.2f}},
                          Shape{Shape::Cylinder{2, 7}},
                          Shape{Shape::Capsule{1.5f, 6}},
                          Shape{Shape::Torus{3, 0.8f}},
                          Shape{Shape::Cone{3, 6}},
                          Shape{Shape::Cone{1, 8}},
                          Shape{Shape::Cone{4, 2}},
                          Shape{Shape::Ellipsoid{{4, 2.5f, 1.5f}}},
                          Shape{Shape::Prism{5, 4, 3}},
                          Shape{Shape::Prism{8, 5, 2}}};
  std::vector<Node> row;
  for (size_t i = 0; i < std::size(shapes); ++i) {
    Node n = new_primitive_node(kinds, shapes[i]);
    n.transform.translation = {static_cast<float>(i % 4) * 12.0f, static_cast<float>(i / 4) * 12.0f, 0};
    n.transform.rotation_deg = {17.0f * static_cast<float>(i), 29.0f * static_cast<float>(i), 0};
    n.transform.scale = 1.0f + 0.1f * static_cast<float>(i % 3);
    row.push_back(std::move(n));
  }
  kinds.nodes.push_back(group(kinds, std::move(row)));
  cases.push_back({"every shape kind apart", std::move(kinds)});
  return cases;
}

TEST_F(InterpreterParity, TheCasesCoverEveryFeature) {
  ShaderFeatures seen;
  for (const ParityCase& c : parity_cases()) {
    const Program p = compiled(c.doc);
    const ShaderFeatures f = shader_features(p.code.data(), p.code.size());
    seen.ops |= f.ops;
    seen.shapes |= f.shapes;
    seen.fields |= f.fields;
    seen.textures |= f.textures;
    seen.csg |= f.csg;
    seen.bounds |= f.bounds;
    seen.modify |= f.modify;
  }
  const ShaderFeatures all = ShaderFeatures::all();
  EXPECT_EQ(seen.ops, all.ops);
  EXPECT_EQ(seen.shapes, all.shapes);
  EXPECT_EQ(seen.fields, all.fields);
  EXPECT_EQ(seen.textures, all.textures);
  EXPECT_EQ(seen.csg, all.csg);
  EXPECT_EQ(seen.bounds, all.bounds);
  EXPECT_EQ(seen.modify, all.modify);
}

}  // namespace
}  // namespace kvx::test::parity
