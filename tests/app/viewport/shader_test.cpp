// What the shader is specialised by: the features a program's instructions
// use, the stack depth they reach, and the defines and sources made of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/ir/scene_builder.h"
#include "scene/factories.h"
#include "viewport/shader.h"

namespace kvx {
namespace {

Instr op(Op o, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  Instr i;
  i.op = static_cast<uint32_t>(o);
  i.a = a;
  i.b = b;
  i.c = c;
  return i;
}

uint32_t depth(const std::vector<Instr>& code) { return reachable_stack_depth(code.data(), code.size()); }

TEST(ShaderFeatures, StartupScene) {
  const Program p = test::compiled(default_scene());
  const ShaderFeatures f = shader_features(p.code.data(), p.code.size());
  // Prim, Csg, Bound, and Empty: a tile's program skips the hole's block that way.
  EXPECT_EQ(f.ops, (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5));
  EXPECT_EQ(f.shapes, (1u << 0) | (1u << 2) | (1u << 3));  // Sphere, RoundBox, Cylinder
  EXPECT_EQ(f.csg, CSG_UNION | CSG_SUBTRACT | CSG_SMOOTH);
  EXPECT_EQ(f.bounds, BOUND_PUSH);
  EXPECT_EQ(f.fields | f.textures | f.modify | f.material, 0u);
  EXPECT_EQ(f.stack, 2u);
  const std::string d = shader_defines(f);
  for (const char* want : {"#define STACK_SIZE 2\n", "#define OP_PRIM\n", "#define SHAPE_ROUND_BOX\n",
                           "#define CSG_BLEND\n", "#define BOUND_PUSH\n"})
    EXPECT_NE(d.find(want), std::string::npos) << want;
  for (const char* absent : {"OP_FIELD", "SHAPE_BOX\n", "CSG_CHAMFER", "ANY_TEXTURE", "MATERIAL_", "OP_CONFORM"})
    EXPECT_EQ(d.find(absent), std::string::npos) << absent;
}

TEST(ShaderFeatures, EachInstructionField) {
  struct Case {
    const char* what;
    Instr instr;
    ShaderFeatures want;
  };
  auto csg = [](uint32_t a, uint32_t b, float k) {
    Instr i = op(Op::Csg, a, b);
    i.v0.x = k;
    return i;
  };
  auto prim = [](uint32_t kind, uint32_t texture, Vec4 v5 = {}, Vec4 v6 = {}) {
    Instr i = op(Op::Prim, kind, 0, texture);
    i.v5 = v5;
    i.v6 = v6;
    return i;
  };
  auto with = [](auto set) {
    ShaderFeatures f;
    set(f);
    return f;
  };
  Instr shell = op(Op::Modify);
  shell.v0.y = 0.5f;
  const Case cases[] = {
      {"hard union", csg(0, 0, 0), with([](auto& f) { f.ops = 4; f.csg = CSG_UNION; })},
      {"chamfer subtract", csg(1, 1, 2), with([](auto& f) { f.ops = 4; f.csg = CSG_SUBTRACT | CSG_CHAMFER; })},
      {"radius NaN blends", csg(2, 0, NAN), with([](auto& f) { f.ops = 4; f.csg = CSG_INTERSECT | CSG_SMOOTH; })},
      {"op 5 of Csg intersects", csg(5, 0, -1), with([](auto& f) { f.ops = 4; f.csg = CSG_INTERSECT; })},
      {"prism with knurl 12", prim(9, 12 | (100 << 12)),
       with([](auto& f) { f.ops = 2; f.shapes = 1u << 9; f.textures = 1u << 7; })},
      {"unknown shape", prim(11, 0), with([](auto& f) { f.ops = 2; })},
      {"material extras", prim(0, 0, {0, 0.5f, 0.3f, 1}, {0.5f, 0.02f, 0, 0.011f}),
       with([](auto& f) {
         f.ops = 2;
         f.shapes = 1;
         f.material = MATERIAL_TRANSLUCENCY | MATERIAL_EMISSION | MATERIAL_TRANSPARENCY | MATERIAL_CLEARCOAT |
                      MATERIAL_SCRATCHES;
       })},
      {"extras at the thresholds", prim(0, 0, {0, 0.5f, 0.01f, 0}, {0.01f, 0.01f, 0.5f, 0.01f}),
       with([](auto& f) { f.ops = 2; f.shapes = 1; })},
      {"round only", op(Op::Modify), with([](auto& f) { f.ops = 8; })},
      {"shell", shell, with([](auto& f) { f.ops = 8; f.modify = MODIFY_SHELL; })},
      {"clamp-top bound", op(Op::Bound, 2, 1), with([](auto& f) { f.ops = 16; f.bounds = BOUND_CLAMP_TOP; })},
      {"relief field", op(Op::Field, 1), with([](auto& f) { f.ops = 64; f.fields = 2; })},
      {"text field", op(Op::Field, 0), with([](auto& f) { f.ops = 64; f.fields = 1; })},
      {"conform", op(Op::Conform, 1), with([](auto& f) { f.ops = 128; })},
      {"conform by a map", [] { Instr i = op(Op::Conform, 1); i.c = 1; return i; }(),
       with([](auto& f) { f.ops = 128 | CONFORM_MAP; })},
      {"nop and op 9", op(static_cast<Op>(9)), ShaderFeatures{}},
  };
  for (const Case& c : cases) {
    ShaderFeatures got = shader_features(&c.instr, 1);
    got.stack = 1;
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// Only programs with many block tests run them in a loop of their own: the
// loop costs short programs more than it saves (the start-up scene has 4).
// Only there do tests with idle marks skip their operands as idle.
TEST(ShaderFeatures, BlockTestLoopOnlyInProgramsWithManyTests) {
  for (const size_t tests : {size_t{1}, BOUND_LOOP_TESTS - 1, BOUND_LOOP_TESTS, size_t{300}}) {
    for (const bool marks : {false, true}) {
      std::vector<Instr> code;
      for (size_t i = 0; i < tests; ++i) {
        code.push_back(op(Op::Bound, i % 2 == 0 ? 0 : 2, static_cast<uint32_t>(code.size() + 2)));
        code.back().v1.w = marks && i % 3 == 0 ? 4.0f : 0.0f;
        code.push_back(op(Op::Prim));
      }
      const ShaderFeatures f = shader_features(code.data(), code.size());
      const bool loop = tests >= BOUND_LOOP_TESTS;
      EXPECT_EQ((f.bounds & BOUND_LOOP) != 0, loop) << tests;
      EXPECT_EQ(shader_defines(f).find("#define BOUND_LOOP\n") != std::string::npos, loop) << tests;
      EXPECT_EQ((f.bounds & BOUND_IDLE) != 0, loop && marks) << tests;
      EXPECT_EQ(shader_defines(f).find("#define BOUND_IDLE\n") != std::string::npos, loop && marks) << tests;
    }
  }
  const Program p = test::compiled(default_scene());
  EXPECT_EQ(shader_features(p.code.data(), p.code.size()).bounds & BOUND_LOOP, 0u);
  EXPECT_NE(ShaderFeatures::all().bounds & BOUND_LOOP, 0u);
}

TEST(ShaderFeatures, ReachableStackDepth) {
  // Two prims, a combine, another prim: depth 2.
  EXPECT_EQ(depth({op(Op::Prim), op(Op::Prim), op(Op::Csg), op(Op::Prim)}), 2u);
  // A skipped block pushes one entry at its end: the depth there is the deepest of both paths.
  EXPECT_EQ(depth({op(Op::Prim), op(Op::Bound, 0, 3), op(Op::Prim), op(Op::Prim), op(Op::Csg)}), 3u);
  // ClampTop pushes nothing when it skips.
  EXPECT_EQ(depth({op(Op::Prim), op(Op::Bound, 2, 3), op(Op::Prim), op(Op::Csg)}), 2u);
  // A jump that does not go forward ends the run; a pop from too short a stack is ignored.
  EXPECT_EQ(depth({op(Op::Bound, 0, 0), op(Op::Csg), op(Op::Csg), op(Op::Empty)}), 1u);
  EXPECT_EQ(depth({}), 1u);
  // Pushes beyond the GPU's 24 entries are skipped.
  std::vector<Instr> deep(40, op(Op::Empty));
  EXPECT_EQ(depth(deep), STACK_SIZE);
  // Compiled documents agree with the compiler's own count.
  const Program p = test::compiled(default_scene());
  EXPECT_EQ(depth(p.code), p.max_depth);
}

TEST(ShaderFeatures, SourcesCarryTheirSnippetsAndDefines) {
  const ShaderFeatures all = ShaderFeatures::all();
  const std::string src = viewport_fragment_source(all);
  EXPECT_EQ(src.rfind("#version 430 core\n", 0), 0u);
  EXPECT_NE(src.find("#define STACK_SIZE 24\n"), std::string::npos);
  EXPECT_NE(src.find("Hit map_full(vec3 p)"), std::string::npos);
  EXPECT_NE(src.find("float map_dist(vec3 p)"), std::string::npos);
  EXPECT_NE(src.find("void main()"), std::string::npos);
  const std::string prelude = interpreter_source(all);
  EXPECT_EQ(src.compare(0, prelude.size(), prelude), 0);
  EXPECT_EQ(prelude.find("void main()"), std::string::npos);
  EXPECT_EQ(viewport_vertex_source().rfind("#version 430 core\n", 0), 0u);
}

// A surface's scale and its texture word (or field offset) trade places bit
// for bit, whatever the bits (a word can look like a NaN); nothing else moves,
// and a second pass gives the code back.
TEST(ShaderLayout, SurfacesTradeScaleAndWord) {
  std::vector<Instr> code;
  for (Op o : {Op::Nop, Op::Prim, Op::Csg, Op::Modify, Op::Bound, Op::Empty, Op::Field, Op::Conform}) {
    Instr i = op(o, 3, 7, 0x7fc01234u);  // c: a quiet NaN's bits
    i.v0 = {1, 2, 3, 4};
    i.v3 = {5, 6, 7, 8};
    i.v4 = {0.25f, 0.5f, 0.75f, -2.5f};
    i.v6 = {9, 10, 11, 12};
    code.push_back(i);
  }
  const std::vector<Instr> shader = shader_layout(code.data(), code.size());
  ASSERT_EQ(shader.size(), code.size());
  for (size_t k = 0; k < code.size(); ++k) {
    const Instr &a = code[k], &b = shader[k];
    const bool surface = a.op == 1 || a.op == 6;
    uint32_t scale = 0, word = 0;
    std::memcpy(&scale, &a.v4.w, 4);
    std::memcpy(&word, &b.v4.w, 4);
    EXPECT_EQ(b.c, surface ? scale : a.c) << "op " << a.op;
    EXPECT_EQ(word, surface ? a.c : scale) << "op " << a.op;
    Instr same = b;
    same.c = a.c;
    same.v4.w = a.v4.w;
    EXPECT_EQ(std::memcmp(&same, &a, sizeof(Instr)), 0) << "op " << a.op;
  }
  std::vector<Instr> back = shader;
  to_shader_layout(back.data(), back.size());
  EXPECT_EQ(std::memcmp(back.data(), code.data(), code.size() * sizeof(Instr)), 0);
}

}  // namespace
}  // namespace kvx
