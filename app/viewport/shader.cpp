#include "viewport/shader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "viewport/uniforms.h"

namespace kvx {

ShaderFeatures ShaderFeatures::all() {
  ShaderFeatures f;
  f.ops = 0x3FEu;  // 1..7, and a conform enter by a map that ends (CONFORM_MAP, CONFORM_MAP_END)
  f.shapes = 0x3FFu;
  f.fields = 3u;
  f.textures = 0xFEu;
  f.csg = CSG_UNION | CSG_SUBTRACT | CSG_INTERSECT | CSG_SMOOTH | CSG_CHAMFER;
  f.bounds = BOUND_PUSH | BOUND_CLAMP_TOP | BOUND_LOOP | BOUND_IDLE;
  f.modify = MODIFY_SHELL;
  f.material = MATERIAL_TRANSLUCENCY | MATERIAL_TRANSPARENCY | MATERIAL_CLEARCOAT | MATERIAL_SCRATCHES |
               MATERIAL_EMISSION;
  f.stack = STACK_SIZE;
  f.view = VIEW_PBR | VIEW_MATCAP | VIEW_SHADOWS | VIEW_AO | VIEW_FLOOR_GRID | VIEW_DECALS | GRID_BOX |
           GRID_UV_SPHERE | GRID_ICOSPHERE | GRID_CYLINDER | GRID_TORUS;
  return f;
}

uint32_t reachable_stack_depth(const Instr* code, size_t count) {
  // Jumps only go forward (a backward one ends the run), so one pass in code
  // order sees every path into an instruction before the instruction itself.
  // Each step is monotone in the depth, so the deepest entry gives the
  // deepest exit.
  constexpr uint32_t cap = static_cast<uint32_t>(STACK_SIZE);
  std::vector<uint32_t> at(count + 1, 0);
  uint32_t deepest = 0;
  for (size_t i = 0; i < count; ++i) {
    const Instr& I = code[i];
    const uint32_t d = at[i];
    deepest = std::max(deepest, d);
    const uint32_t pushed = std::min(d + 1, cap);
    uint32_t next = d;
    switch (I.op) {
      case 1:
      case 5:
      case 6:
        next = pushed;
        break;
      case 2:
        next = d >= 2 ? d - 1 : d;
        break;
      case 4: {  // a skipped block: ClampTop keeps the depth, the other modes push
        const uint32_t skipped = I.a == 2 ? d : pushed;
        const size_t target = I.b > i ? std::min<size_t>(I.b, count) : count;
        at[target] = std::max(at[target], skipped);
        break;
      }
      default:
        break;
    }
    at[i + 1] = std::max(at[i + 1], next);
  }
  return std::max({deepest, at[count], 1u});
}

namespace {

// The material extras a surface instruction can bring; thresholds as the
// shading tests them, so a feature left out never changes a pixel.
uint32_t material_bits(const Instr& I) {
  uint32_t m = 0;
  if (I.v5.z > 0.01f) m |= MATERIAL_TRANSLUCENCY;
  if (I.v5.w > 0.0f) m |= MATERIAL_EMISSION;
  if (I.v6.x > 0.01f) m |= MATERIAL_TRANSPARENCY;
  if (I.v6.y > 0.01f) m |= MATERIAL_CLEARCOAT;
  if (I.v6.w > 0.01f) m |= MATERIAL_SCRATCHES;
  return m;
}

}  // namespace

ShaderFeatures shader_features(const Instr* code, size_t count) {
  ShaderFeatures f;
  f.stack = reachable_stack_depth(code, count);
  size_t tests = 0;    // block tests
  bool idle = false;   // one of them may skip its operand as idle
  for (size_t i = 0; i < count; ++i) {
    const Instr& I = code[i];
    if (I.op >= 1 && I.op <= 7) f.ops |= 1u << I.op;
    switch (I.op) {
      case 1:  // Prim
        if (I.a <= 9) f.shapes |= 1u << I.a;
        if (const uint32_t kind = I.c & 15u) f.textures |= 1u << (kind > 7 ? 7 : kind);
        f.material |= material_bits(I);
        break;
      case 2:  // Csg: a hard combine unless the radius is positive (or not a number)
        f.csg |= I.a == 0 ? CSG_UNION : I.a == 1 ? CSG_SUBTRACT : CSG_INTERSECT;
        if (!(I.v0.x <= 0.0f)) f.csg |= I.b == 1 ? CSG_CHAMFER : CSG_SMOOTH;
        break;
      case 3:  // Modify
        if (I.v0.y > 0.0f) f.modify |= MODIFY_SHELL;
        break;
      case 4:  // Bound
        f.bounds |= I.a == 2 ? BOUND_CLAMP_TOP : BOUND_PUSH;
        if (I.v1.w > 0.0f) idle = true;
        // The viewport's tile programs put an Empty where a block whose
        // skip pushes nothing there is skipped everywhere in the tile.
        if (I.a == 1) f.ops |= 1u << 5;
        if (++tests >= BOUND_LOOP_TESTS) f.bounds |= BOUND_LOOP;
        break;
      case 7:  // Conform: an enter that places its children by a map
        if (conform_has_map(I)) f.ops |= CONFORM_MAP;
        if (conform_has_map(I) && I.v3.w != 0.0f) f.ops |= CONFORM_MAP_END;
        break;
      case 6:  // Field
        f.fields |= I.a == 0 ? 1u : 2u;
        f.material |= material_bits(I);
        break;
      default:
        break;
    }
  }
  // A short program's tests run in every step of the datapath, where reading
  // the value on top cost each step more than the skips saved (the start-up
  // scene's frame took about 3 % longer): the shader skips idle operands only
  // in the loop of many tests. Running one gives the same bits.
  if (idle && (f.bounds & BOUND_LOOP)) f.bounds |= BOUND_IDLE;
  return f;
}

uint32_t view_features(uint32_t flags, uint64_t shading_mode, size_t decal_count, const SurfaceGridGpu* grids,
                       size_t grid_count) {
  uint32_t v = shading_mode == 0 ? VIEW_PBR : VIEW_MATCAP;
  if (flags & FLAG_SHADOWS) v |= VIEW_SHADOWS;
  if (flags & FLAG_AO) v |= VIEW_AO;
  if (flags & FLAG_GRID) v |= VIEW_FLOOR_GRID;
  if (decal_count > 0) v |= VIEW_DECALS;
  static constexpr uint32_t kinds[] = {0, GRID_BOX, GRID_UV_SPHERE, GRID_ICOSPHERE, GRID_CYLINDER, GRID_TORUS};
  for (size_t i = 0; i < grid_count; ++i)
    if (grids[i].info[2] >= 1 && grids[i].info[2] <= 5) v |= kinds[grids[i].info[2]];
  return v;
}

std::string shader_defines(const ShaderFeatures& f) {
  std::string s = fmt::format("#define STACK_SIZE {}\n", std::clamp<uint32_t>(f.stack, 2, STACK_SIZE));
  auto def = [&s](bool on, const char* name) {
    if (on) s += fmt::format("#define {}\n", name);
  };
  static const char* const ops[] = {nullptr,   "OP_PRIM",  "OP_CSG",   "OP_MODIFY",
                                    "OP_BOUND", "OP_EMPTY", "OP_FIELD", "OP_CONFORM"};
  for (uint32_t op = 1; op <= 7; ++op) def(f.ops & (1u << op), ops[op]);
  def(f.ops & CONFORM_MAP, "CONFORM_MAP");
  def(f.ops & CONFORM_MAP_END, "CONFORM_MAP_END");
  static const char* const shapes[] = {"SHAPE_SPHERE",   "SHAPE_BOX",   "SHAPE_ROUND_BOX", "SHAPE_CYLINDER",
                                       "SHAPE_CAPSULE",  "SHAPE_TORUS", "SHAPE_CONE",      "SHAPE_ELLIPSOID",
                                       "SHAPE_PLANE",    "SHAPE_PRISM"};
  for (uint32_t k = 0; k < 10; ++k) def(f.shapes & (1u << k), shapes[k]);
  def(f.fields & 1u, "FIELD_TEXT");
  def(f.fields & 2u, "FIELD_RELIEF");
  static const char* const textures[] = {nullptr,        "TEX_WOOD",     "TEX_PLANKS",  "TEX_BRUSHED",
                                         "TEX_CARBON",   "TEX_CONCRETE", "TEX_CHECKER", "TEX_KNURLED"};
  for (uint32_t k = 1; k <= 7; ++k) def(f.textures & (1u << k), textures[k]);
  def(f.textures != 0, "ANY_TEXTURE");
  def(f.csg & CSG_UNION, "CSG_UNION");
  def(f.csg & CSG_SUBTRACT, "CSG_SUBTRACT");
  def(f.csg & CSG_INTERSECT, "CSG_INTERSECT");
  def(f.csg & CSG_SMOOTH, "CSG_SMOOTH");
  def(f.csg & CSG_CHAMFER, "CSG_CHAMFER");
  def(f.csg & (CSG_SMOOTH | CSG_CHAMFER), "CSG_BLEND");
  def(f.bounds & BOUND_PUSH, "BOUND_PUSH");
  def(f.bounds & BOUND_CLAMP_TOP, "BOUND_CLAMP_TOP");
  def(f.bounds & BOUND_LOOP, "BOUND_LOOP");
  def(f.bounds & BOUND_IDLE, "BOUND_IDLE");
  def(f.modify & MODIFY_SHELL, "MODIFY_SHELL");
  def(f.material & MATERIAL_TRANSLUCENCY, "MATERIAL_TRANSLUCENCY");
  def(f.material & MATERIAL_TRANSPARENCY, "MATERIAL_TRANSPARENCY");
  def(f.material & MATERIAL_CLEARCOAT, "MATERIAL_CLEARCOAT");
  def(f.material & MATERIAL_SCRATCHES, "MATERIAL_SCRATCHES");
  def(f.material & MATERIAL_EMISSION, "MATERIAL_EMISSION");
  def(f.view & VIEW_PBR, "VIEW_PBR");
  def(f.view & VIEW_MATCAP, "VIEW_MATCAP");
  def(f.view & VIEW_SHADOWS, "VIEW_SHADOWS");
  def(f.view & VIEW_AO, "VIEW_AO");
  def(f.view & VIEW_FLOOR_GRID, "VIEW_FLOOR_GRID");
  def(f.view & VIEW_DECALS, "VIEW_DECALS");
  def(f.view & GRID_BOX, "GRID_BOX");
  def(f.view & GRID_UV_SPHERE, "GRID_UV_SPHERE");
  def(f.view & GRID_ICOSPHERE, "GRID_ICOSPHERE");
  def(f.view & GRID_CYLINDER, "GRID_CYLINDER");
  def(f.view & GRID_TORUS, "GRID_TORUS");
  def(f.view & (GRID_BOX | GRID_UV_SPHERE | GRID_ICOSPHERE | GRID_CYLINDER | GRID_TORUS), "ANY_SURFACE_GRID");
  return s;
}

void to_shader_layout(Instr* code, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Instr& I = code[i];
    if (I.op != 1 && I.op != 6) continue;
    uint32_t scale = 0;
    std::memcpy(&scale, &I.v4.w, 4);
    std::memcpy(&I.v4.w, &I.c, 4);
    I.c = scale;
  }
}

std::vector<Instr> shader_layout(const Instr* code, size_t count) {
  std::vector<Instr> out(code, code + count);
  to_shader_layout(out.data(), out.size());
  return out;
}

std::string interpreter_maps() {
  std::string s(GLSL_INTERPRETER_DEFS);
  for (int full = 0; full <= 1; ++full) {
    s += fmt::format("#define MAP_FULL {}\n", full);
    s += GLSL_MAP_HEAD;
    s += GLSL_INTERPRETER_FETCH;
    s += GLSL_INTERPRETER_STEP;
    s += GLSL_MAP_TAIL;
    s += "#undef MAP_FULL\n";
  }
  // map_dist_2 and map_dist_5 take each point's cull floor: the two rays of a
  // pixel's samples march (and trace their shadows) together, each at its own
  // footprint (and length), and each thickness tap needs its distance only
  // below its own step.
  for (int points : {2, 4, 5}) {
    if (points != 4) s += "#define POINT_FLOORS\n";
    s += fmt::format("#define MAP_FULL 0\n#define MAP_POINTS {0}\n#define MAP_POINTS_FN map_dist_{0}\n", points);
    s += GLSL_POINTS_HEAD;
    // Written out for each point, so that every index is a constant.
    auto each_point = [&](std::string_view part) {
      for (int j = 0; j < points; ++j) s += fmt::format("#define PJ {}\n{}#undef PJ\n", j, part);
    };
    s += GLSL_POINTS_LOOP_HEAD;
    each_point(GLSL_POINT_UNION_CHECK);
    s += GLSL_POINTS_LOOP_MID;
    each_point(GLSL_POINT_LOOP);
    s += GLSL_POINTS_LOOP_TAIL;
    s += GLSL_INTERPRETER_FETCH;
    s += "    uint next = n;\n";
    each_point(std::string(GLSL_POINT_ENTER) + std::string(GLSL_INTERPRETER_STEP) + std::string(GLSL_POINT_LEAVE));
    s += GLSL_POINTS_TAIL;
    // Reached only in a program with maps (CONFORM_MAP).
    each_point(GLSL_POINT_MAP_PICK);
    s += GLSL_MAP_READ_HEAD;
    each_point(GLSL_POINT_MAP_GATHER);
    s += GLSL_MAP_READ_MID;
    each_point(GLSL_POINT_MAP_SCATTER);
    s += GLSL_MAP_READ_NEXT;
    each_point(GLSL_POINT_MAP_PICK);
    s += GLSL_MAP_READ_TAIL;
    s += GLSL_POINTS_RESULT;
    s += "#undef MAP_POINTS_FN\n#undef MAP_POINTS\n#undef MAP_FULL\n#undef POINT_FLOORS\n";
  }
  s += GLSL_INTERPRETER_UNDEFS;
  return s;
}

std::string interpreter_source(const ShaderFeatures& f) {
  std::string s = "#version 430 core\n";
  s += shader_defines(f);
  s += GLSL_COMMON;
  s += GLSL_INTERPRETER;
  s += interpreter_maps();
  return s;
}

std::string viewport_vertex_source() {
  // The full-screen triangle from the vertex index alone: (−1, 1), (3, 1), (−1, −3).
  return "#version 430 core\n"
         "void main() {\n"
         "  uint i = uint(gl_VertexID);\n"
         "  float x = float((i << 1u) & 2u);\n"
         "  float y = float(i & 2u);\n"
         "  gl_Position = vec4(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);\n"
         "}\n";
}

std::string viewport_fragment_source(const ShaderFeatures& f) {
  std::string s = interpreter_source(f);
  s += GLSL_SURFACE;
  s += GLSL_SHADING;
  return s;
}

}  // namespace kvx
