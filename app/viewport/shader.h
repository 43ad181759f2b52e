#pragma once
// The viewport's GLSL 4.30 program, assembled from four snippets: common
// (constants, bindings, the numeric rules of the CPU interpreter), interpreter
// (map_dist and map_full over the bytecode, one body included twice), surface
// (guide grids, decals, matcaps) and shading (tracing and lighting). A compute
// shader can take the first two and add its own entry point.
//
// The program is specialised by what the current bytecode uses: every opcode,
// shape kind, field kind, texture, blend and material extra that no
// instruction needs is left out through #defines. A software rasteriser runs
// every side of every branch for all its lanes, so unused features would cost
// time on every interpreter step; the program is rebuilt when the set changes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid.h"
#include "ir/program.h"

namespace kvx {

// The snippets, in the order they are put together.
extern const std::string_view GLSL_COMMON;
extern const std::string_view GLSL_INTERPRETER;       // shapes, fields, noise, textures
// The interpreter's map functions in parts (see glsl_interpreter.cpp);
// interpreter_maps() puts them together.
extern const std::string_view GLSL_INTERPRETER_DEFS, GLSL_INTERPRETER_UNDEFS, GLSL_MAP_HEAD, GLSL_INTERPRETER_FETCH,
    GLSL_INTERPRETER_STEP, GLSL_MAP_TAIL, GLSL_POINTS_HEAD, GLSL_POINT_ENTER, GLSL_POINT_LEAVE, GLSL_POINTS_TAIL,
    GLSL_POINTS_LOOP_HEAD, GLSL_POINT_UNION_CHECK, GLSL_POINTS_LOOP_MID, GLSL_POINT_LOOP, GLSL_POINTS_LOOP_TAIL,
    GLSL_POINT_MAP_PICK, GLSL_MAP_READ_HEAD, GLSL_POINT_MAP_GATHER, GLSL_MAP_READ_MID, GLSL_POINT_MAP_SCATTER,
    GLSL_MAP_READ_NEXT, GLSL_MAP_READ_TAIL, GLSL_POINTS_RESULT;
extern const std::string_view GLSL_SURFACE;        // guide grids, decals, matcaps
extern const std::string_view GLSL_SHADING;

// What a program's instructions use. Bits by category; two programs with
// equal features share a compiled shader.
struct ShaderFeatures {
  uint32_t ops = 0;       // bit n: opcode n (1 Prim … 7 Conform)
  uint32_t shapes = 0;    // bit k: a Prim of shape kind k (Sphere 0 … Prism 9)
  uint32_t fields = 0;    // bit 0: text field, bit 1: relief field
  uint32_t textures = 0;  // bit k: texture kind k (1 Wood … 7 Knurled; 8..15 act as 7)
  uint32_t csg = 0;       // CSG_* bits
  uint32_t bounds = 0;    // BOUND_* bits
  uint32_t modify = 0;    // MODIFY_* bits
  uint32_t material = 0;  // MATERIAL_* bits
  uint32_t stack = 1;     // evaluation-stack entries the program can reach (1 .. STACK_SIZE)
  uint32_t view = 0;      // VIEW_* and GRID_* bits: what the frame draws besides the surfaces
  bool operator==(const ShaderFeatures&) const = default;

  // Everything: the program that runs any bytecode.
  static ShaderFeatures all();
};

constexpr uint32_t CSG_UNION = 1, CSG_SUBTRACT = 2, CSG_INTERSECT = 4, CSG_SMOOTH = 8, CSG_CHAMFER = 16;
// In ops, beside the opcodes' bits: a conform enter places its children by
// a map of its host's surface (head word c), which the shader then samples.
constexpr uint32_t CONFORM_MAP = 1u << 8;
// ... and some map ends under its children (its enter's v3.w), whose edge
// the shader then reads; with none, it reads no edge.
constexpr uint32_t CONFORM_MAP_END = 1u << 9;
constexpr uint32_t BOUND_PUSH = 1, BOUND_CLAMP_TOP = 2;
// Programs with at least this many block tests run them (and the hard unions
// after them) in a loop of their own in map_dist: cheaper there than a pass of
// the whole datapath each, while in a short program the loop's entry on every
// instruction costs more than it saves.
constexpr uint32_t BOUND_LOOP = 4;
constexpr size_t BOUND_LOOP_TESTS = 16;
// Tests that may skip their operands as idle (an idle mark in v1.w), run in
// the loop of many tests: the shader then reads the value on top at each.
constexpr uint32_t BOUND_IDLE = 8;
constexpr uint32_t MODIFY_SHELL = 1;
constexpr uint32_t MATERIAL_TRANSLUCENCY = 1, MATERIAL_TRANSPARENCY = 2, MATERIAL_CLEARCOAT = 4,
                   MATERIAL_SCRATCHES = 8, MATERIAL_EMISSION = 16;

// The frame's part of a feature set: the shading mode (PBR or a matcap), the
// shadow, occlusion and floor-grid switches, decals and the guide-grid kinds.
constexpr uint32_t VIEW_PBR = 1, VIEW_MATCAP = 2, VIEW_SHADOWS = 4, VIEW_AO = 8, VIEW_FLOOR_GRID = 16,
                   VIEW_DECALS = 32;
constexpr uint32_t GRID_BOX = 64, GRID_UV_SPHERE = 128, GRID_ICOSPHERE = 256, GRID_CYLINDER = 512,
                   GRID_TORUS = 1024;

ShaderFeatures shader_features(const Instr* code, size_t count);

// The view bits of a frame: `flags` as the uniform block carries them, the
// shading mode (0 PBR, above 0 a matcap), the decal records and the kinds of
// the surface-grid records.
uint32_t view_features(uint32_t flags, uint64_t shading_mode, size_t decal_count, const SurfaceGridGpu* grids,
                       size_t grid_count);

// The deepest the evaluation stack gets on any path through the code, with
// pushes onto a full stack of STACK_SIZE entries skipped and pops from too
// short a stack ignored, as the interpreters run it; at least 1.
uint32_t reachable_stack_depth(const Instr* code, size_t count);

// "#define …" lines of a feature set.
std::string shader_defines(const ShaderFeatures& f);

// The code as the shaders read it: in a surface (Prim, Field) the scale
// (v4.w) and the texture word or field offset (c) trade places, so that a
// distance needs five of an instruction's texels (head, v0 … v3) instead of
// six. Every copy of the code given to a shader goes through it; it is its
// own inverse.
void to_shader_layout(Instr* code, size_t count);
std::vector<Instr> shader_layout(const Instr* code, size_t count);

// map_dist(p), map_full(p), and unless the program has many block tests
// (then MAP_TOGETHER is not defined), map_dist_4 and map_dist_5: the
// distances of four and five points in one run of the code, as map_dist
// gives them.
std::string interpreter_maps();

// "#version 430 core", the defines, common and both interpreters: a complete
// prelude that an entry point is appended to.
std::string interpreter_source(const ShaderFeatures& f);

// The viewport program's two stages.
std::string viewport_vertex_source();
std::string viewport_fragment_source(const ShaderFeatures& f);

}  // namespace kvx
