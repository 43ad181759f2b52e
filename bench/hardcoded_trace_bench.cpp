// What the bytecode interpreter costs over the same scene hard-coded in GLSL.
// A screenshot run's scene (the start-up scene by default) is traced at its
// settings into an offscreen target of the screenshot window's viewport size
// (1030 × 890, KVX_BENCH_SIZE=WxH to change), interleaved in every iteration:
//  - app:       the viewport renderer as the program runs it (tiles on);
//  - whole:     the viewport renderer with the whole program for every pixel;
//  - interp:    the same shader drawn directly (no tiles, no picture copy);
//  - hard:      the same shader with map_dist and map_full replaced by
//               straight-line GLSL generated from the program's instructions,
//               calling the same shape functions with the constants inlined;
//  - any bodies named in KVX_BODY_VARIANTS ("name=file.glsl;…"): replacements
//    of the interpreter's map functions, or whole fragment stages (a file
//    starting with #version), to measure what a change would save; one
//    whose name starts with "orig" reads the code as the compiler made it
//    (before to_shader_layout), for stages of earlier revisions.
// Counters per variant: <name>_ms (wall) and <name>_cpu (process CPU, every
// rasteriser thread; steadier on a shared machine); x_<name> is its CPU time
// over the hard-coded trace's, dmax_<name> the largest channel difference
// (of 255) from the hard-coded picture and dpx_<name> the pixels that differ
// by more than 2 (against "interp" for a program the generator does not
// write: fields, inset frames); first_<name> is a direct variant's build,
// compile and first frame; dbase_<name> the channels that differ at all from
// a variant named "base"; build_ms the app's program build. Run it under
// xvfb-run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cpu_time.h"
#include "demo_start.h"
#include "shell/app.h"
#include "support/gl_context.h"
#include "viewport/gl.h"
#include "viewport/renderer.h"
#include "viewport/shader.h"
#include "viewport/viewport.h"

namespace kvx {
namespace {

using SceneCase = bench::DemoScene;
constexpr const auto& kScenes = bench::kDemoScenes;

int g_width = 1030, g_height = 890;

App start(const SceneCase& s) { return bench::start_demo(s); }

// ---- the generator: a program's instructions as straight-line GLSL ----

// A float constant with exactly its bits.
std::string lit(float x) {
  uint32_t b = 0;
  std::memcpy(&b, &x, 4);
  if (std::isfinite(x)) {
    // The shortest decimal that reads back to the same bits keeps the text readable.
    for (int digits = 6; digits <= 9; ++digits) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(x));
      if (std::strtof(buf, nullptr) == x && (x != 0.0f || !std::signbit(x))) {
        std::string s = buf;
        if (s.find_first_of(".en") == std::string::npos) s += ".0";
        return s;
      }
    }
  }
  return fmt::format("uintBitsToFloat(0x{:08x}u)", b);
}
std::string lit(const Vec4& v) { return fmt::format("vec4({}, {}, {}, {})", lit(v.x), lit(v.y), lit(v.z), lit(v.w)); }

// One of the two functions: map_dist (full = false) or map_full. Stack entries
// are plain variables s<k> (distance) and, for map_full, c<k>, m<k>, o<k>, i<k>
// (colour, material, coat, prim id); the depth at every instruction is known
// here, so no index is computed in the shader. Bound blocks become if blocks.
struct Gen {
  const Instr* code;
  size_t n;
  bool full;
  std::string out;
  bool ok = true;

  void line(const std::string& s, int depth) { out += std::string(2 * depth + 2, ' ') + s + "\n"; }

  // Emits [from, to) at stack depth sp; returns the depth after it, or -1.
  int block(size_t from, size_t to, int sp, int depth) {
    for (size_t i = from; i < to && ok; ++i) {
      const Instr& I = code[i];
      switch (I.op) {
        case 1: {  // Prim
          if (sp >= static_cast<int>(STACK_SIZE)) break;
          line("{", depth);
          line(fmt::format("vec3 q = prim_local({}, {}, {}, p);", lit(I.v0), lit(I.v1), lit(I.v2)), depth + 1);
          line(fmt::format("s{} = shape_sdf({}u, {}, q) * {};", sp, I.a, lit(I.v3), lit(I.v4.w)), depth + 1);
          if (full) {
            line(fmt::format("vec3 col = vec3({}, {}, {});", lit(I.v4.x), lit(I.v4.y), lit(I.v4.z)), depth + 1);
            line(fmt::format("vec4 m = {};", lit(I.v5)), depth + 1);
            if (I.c & 15u) {
              line(fmt::format("vec4 tex = eval_surface_texture({}u, q, col, m.y);", I.c), depth + 1);
              line("col = tex.xyz;", depth + 1);
              line("m.y = tex.w;", depth + 1);
            }
            line(fmt::format("c{0} = col; m{0} = m; o{0} = {1}; i{0} = {2}u;", sp, lit(I.v6), I.b), depth + 1);
          }
          line("}", depth);
          ++sp;
          break;
        }
        case 2: {  // Csg: the interpreter's formulas with the operands as constants
          if (sp < 2) break;
          const int a = sp - 2, b = sp - 1;
          const bool is_union = I.a == 0;
          const bool chamfer = I.b == 1;
          const bool keep = !is_union && I.c != 0;
          line("{", depth);
          line(fmt::format("float ad = s{}, bd = s{};", a, b), depth + 1);
          line(fmt::format("float k = {};", lit(I.v0.x)), depth + 1);
          line(fmt::format("float e = {};", is_union ? "bd" : (I.a == 1 ? "-bd" : "bd")), depth + 1);
          line("bool hard = k <= 0.0 || abs(e - ad) >= k;", depth + 1);
          line(fmt::format("bool a_side = {};", is_union ? "ad <= bd" : "ad >= e"), depth + 1);
          line("float d = a_side ? ad : e;", depth + 1);
          const bool blend = !(I.v0.x <= 0.0f);
          if (full) {
            line(fmt::format("int take = (a_side || {}) ? 0 : 1;", keep ? "true" : "false"), depth + 1);
            line("float tc = 1.0;", depth + 1);
            line(fmt::format("bool prim_b = !a_side && {};", keep ? "false" : "true"), depth + 1);
          }
          if (blend) {
            line(fmt::format("float dir = {};", is_union ? "1.0" : "-1.0"), depth + 1);
            line("float t = clampf(0.5 + dir * 0.5 * (e - ad) / k, 0.0, 1.0);", depth + 1);
            if (chamfer)
              line(is_union ? "float blended = fmn(fmn(ad, bd), (ad - k + bd) * SQRT_HALF);"
                            : "float blended = fmx(fmx(ad, e), (ad + k + e) * SQRT_HALF);",
                   depth + 1);
            else
              line(is_union ? "float blended = bd * (1.0 - t) + ad * t - k * t * (1.0 - t);"
                            : "float blended = e * (1.0 - t) + ad * t + k * t * (1.0 - t);",
                   depth + 1);
            line("d = hard ? d : blended;", depth + 1);
            if (full) {
              line(fmt::format("float kb = k * {};", lit(std::clamp(I.v0.y, 0.0f, 1.0f))), depth + 1);
              line("float tcb = kb > 0.00001 ? clampf(0.5 + dir * 0.5 * (e - ad) / kb, 0.0, 1.0) : (a_side ? 1.0 : 0.0);",
                   depth + 1);
              line(fmt::format("bool mixes = !hard && {};", keep ? "false" : "true"), depth + 1);
              line(fmt::format("take = hard ? take : {};", keep ? "0" : "2"), depth + 1);
              line("tc = mixes ? tcb : tc;", depth + 1);
              line(fmt::format("prim_b = hard ? prim_b : {};", keep ? "false" : "!(t >= 0.5)"), depth + 1);
            }
          }
          line(fmt::format("s{} = d;", a), depth + 1);
          if (full) {
            // take 0 keeps a's attributes, 1 takes b's, 2 mixes them by tc.
            for (const char* v : {"c", "m", "o"})
              line(fmt::format("{0}{1} = take == 0 ? {0}{1} : (take == 1 ? {0}{2} : {0}{2} * (1.0 - tc) + {0}{1} * tc);",
                               v, a, b),
                   depth + 1);
            line(fmt::format("i{0} = prim_b ? i{1} : i{0};", a, b), depth + 1);
          }
          line("}", depth);
          --sp;
          break;
        }
        case 3: {  // Modify
          if (sp < 1) break;
          const int t = sp - 1;
          line(fmt::format("s{0} = s{0} - {1};", t, lit(I.v0.x)), depth);
          if (I.v0.y > 0.0f) line(fmt::format("s{0} = abs(s{0} + {1} / 2.0) - {1} / 2.0;", t, lit(I.v0.y)), depth);
          break;
        }
        case 4: {  // Bound: the block up to the jump target runs unless the box is far
          const size_t target = I.b > i ? std::min<size_t>(I.b, n) : n;
          if (target > to) {
            ok = false;
            return -1;
          }
          line("{", depth);
          line(fmt::format("vec3 c0_ = {}, h_ = {};", fmt::format("vec3({}, {}, {})", lit(I.v0.x), lit(I.v0.y), lit(I.v0.z)),
                           fmt::format("vec3({}, {}, {})", lit(I.v1.x), lit(I.v1.y), lit(I.v1.z))),
               depth + 1);
          line("float bd = len3(fmx(abs(p.x - c0_.x) - h_.x, 0.0), fmx(abs(p.y - c0_.y) - h_.y, 0.0), "
               "fmx(abs(p.z - c0_.z) - h_.z, 0.0));",
               depth + 1);
          line(fmt::format("if (bd > fmx({}, g_floor)) {{", lit(I.v0.w)), depth + 1);
          int culled_sp = sp;
          if (I.a == 2) {
            if (sp > 0) line(fmt::format("s{0} = bd < s{0} ? bd : s{0};", sp - 1), depth + 2);
          } else if (sp < static_cast<int>(STACK_SIZE)) {
            line(fmt::format("s{} = {};", sp, I.a == 1 ? "BIG" : "bd"), depth + 2);
            if (full) line(fmt::format("c{0} = E.col; m{0} = E.mat; o{0} = E.coat; i{0} = NO_PRIM;", sp), depth + 2);
            ++culled_sp;
          }
          line("} else {", depth + 1);
          const int inner = block(i + 1, target, sp, depth + 2);
          line("}", depth + 1);
          line("}", depth);
          if (inner != culled_sp) {
            ok = false;
            return -1;
          }
          sp = inner;
          i = target - 1;
          break;
        }
        case 5:  // Empty
          if (sp >= static_cast<int>(STACK_SIZE)) break;
          line(fmt::format("s{} = BIG;", sp), depth);
          if (full) line(fmt::format("c{0} = E.col; m{0} = E.mat; o{0} = E.coat; i{0} = NO_PRIM;", sp), depth);
          ++sp;
          break;
        default:  // fields and inset frames are not generated
          ok = false;
          return -1;
      }
    }
    return ok ? sp : -1;
  }
};

int deepest(const Instr* code, size_t n) { return static_cast<int>(reachable_stack_depth(code, n)); }

// The interpreter's runs of several points together, as one run per point
// for the maps written here (the shading calls both); map_dist_4 takes the
// caller's floor, the others one per point.
std::string points_one_by_one() {
  std::string s;
  for (int n : {2, 4, 5}) {
    const bool floors = n != 4;
    s += fmt::format("void map_dist_{0}(vec3 pts[{0}], {1}out float dist[{0}]) {{\n", n,
                     floors ? fmt::format("float floors[{}], ", n) : "");
    s += "  float keep = g_floor;\n";
    s += fmt::format("  for (int j = 0; j < {}; ++j) {{\n", n);
    if (floors) s += "    g_floor = floors[j];\n";
    s += "    dist[j] = map_dist(pts[j]);\n  }\n  g_floor = keep;\n}\n";
  }
  return s;
}

std::optional<std::string> hardcoded_maps(const std::vector<Instr>& code) {
  std::string s;
  const int depth = deepest(code.data(), code.size());
  for (bool full : {false, true}) {
    Gen g{code.data(), code.size(), full, {}};
    const int end = g.block(0, code.size(), 0, 0);
    if (!g.ok || end < 0) return std::nullopt;
    s += full ? "Hit map_full(vec3 p) {\n  Hit E = empty_hit(BIG);\n" : "float map_dist(vec3 p) {\n";
    for (int k = 0; k < depth; ++k) {
      s += fmt::format("  float s{} = BIG;\n", k);
      if (full) s += fmt::format("  vec3 c{0} = E.col; vec4 m{0} = E.mat; vec4 o{0} = E.coat; uint i{0} = NO_PRIM;\n", k);
    }
    s += g.out;
    if (full)
      s += end == 0 ? "  return E;\n" : fmt::format("  return Hit(s{0}, c{0}, m{0}, o{0}, i{0});\n", end - 1);
    else
      s += end == 0 ? "  return BIG;\n" : fmt::format("  return s{};\n", end - 1);
    s += "}\n";
  }
  return s + points_one_by_one();
}

// The viewport's fragment stage with `maps` in place of the two interpreter bodies.
std::string fragment_with(const ShaderFeatures& f, const std::string& maps) {
  std::string s = "#version 430 core\n";
  // Extension lines of a variant go first, as GLSL asks.
  std::string rest;
  std::stringstream in(maps);
  for (std::string l; std::getline(in, l);) (l.starts_with("#extension") ? s : rest) += l + "\n";
  s += shader_defines(f);
  s += GLSL_COMMON;
  s += GLSL_INTERPRETER;
  s += rest;
  s += GLSL_SURFACE;
  s += GLSL_SHADING;
  return s;
}

// A replacement of the one-point interpreter body (as it was before the parts).
std::string body_twice(std::string_view body) {
  std::string s = "#define MAP_FULL 0\n";
  s += body;
  s += "#undef MAP_FULL\n#define MAP_FULL 1\n";
  s += body;
  s += "#undef MAP_FULL\n";
  return s + points_one_by_one();
}

// ---- drawing the viewport's picture with a program of our own ----

struct DirectDraw {
  gl::Buffer ubo, code, original_code, fields, decals, pixels, grids;
  gl::Texture code_tex, original_code_tex, field_tex, map_tex, code_r32, code_rg32;
  gl::VertexArray vao;
  gl::RenderTarget target;

  bool make(const ViewportCallback& cb, int w, int h) {
    auto buf = [](const char* label, const void* data, uint64_t bytes, gl::Buffer& out) {
      auto b = gl::create_buffer(label, std::max<uint64_t>(bytes, 256));
      if (!b) return false;
      out = std::move(b.value());
      if (bytes) gl::write_buffer(out, data, bytes);
      return true;
    };
    const std::vector<Instr> code_v = shader_layout(cb.code->data(), cb.code->size());
    if (!buf("bench uniforms", &cb.uniforms, sizeof(Uniforms), ubo) ||
        !buf("bench code", code_v.data(), code_v.size() * sizeof(Instr), code) ||
        !buf("bench original code", cb.code->data(), cb.code->size() * sizeof(Instr), original_code) ||
        !buf("bench fields", cb.fields ? cb.fields->data() : nullptr, cb.fields ? cb.fields->size() * 4 : 0, fields) ||
        !buf("bench decals", cb.decals ? cb.decals->data() : nullptr,
             cb.decals ? cb.decals->size() * sizeof(DecalGpu) : 0, decals) ||
        !buf("bench decal pixels", cb.decal_pixels ? cb.decal_pixels->data() : nullptr,
             cb.decal_pixels ? cb.decal_pixels->size() * 4 : 0, pixels) ||
        !buf("bench grids", cb.surface_grids ? cb.surface_grids->data() : nullptr,
             cb.surface_grids ? cb.surface_grids->size() * sizeof(SurfaceGridGpu) : 0, grids))
      return false;
    code_tex = gl::create_buffer_texture("bench code texels");
    field_tex = gl::create_buffer_texture("bench field texels");
    gl::attach_buffer(code_tex, GL_RGBA32UI, 16, code);
    original_code_tex = gl::create_buffer_texture("bench original code texels");
    gl::attach_buffer(original_code_tex, GL_RGBA32UI, 16, original_code);
    gl::attach_buffer(field_tex, GL_R32F, 4, fields);
    map_tex = gl::create_buffer_texture("bench map texels");
    gl::attach_buffer(map_tex, GL_RGBA32F, 16, fields);
    code_r32 = gl::create_buffer_texture("bench code words");
    code_rg32 = gl::create_buffer_texture("bench code word pairs");
    gl::attach_buffer(code_r32, GL_R32UI, 4, code);
    gl::attach_buffer(code_rg32, GL_RG32UI, 8, code);
    vao = gl::create_vertex_array();
    auto t = gl::create_render_target(w, h, "bench picture");
    if (!t) return false;
    target = std::move(t.value());
    return true;
  }

  // `original`: the code as the compiler made it, for bodies written before
  // to_shader_layout.
  void draw(GLuint program, bool original = false) const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer.id());
    glViewport(0, 0, target.width, target.height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "frag_origin"), 0.0f, 0.0f);
    glUniform3i(glGetUniformLocation(program, "tile_grid"), 32, 0, 0);
    glBindVertexArray(vao.id());
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, ubo.name.id(), 0, sizeof(Uniforms));
    glActiveTexture(GL_TEXTURE0 + 8);
    glBindTexture(GL_TEXTURE_BUFFER, original ? original_code_tex.id() : code_tex.id());
    glActiveTexture(GL_TEXTURE0 + 10);
    glBindTexture(GL_TEXTURE_BUFFER, code_tex.id());
    glActiveTexture(GL_TEXTURE0 + 9);
    glBindTexture(GL_TEXTURE_BUFFER, field_tex.id());
    glActiveTexture(GL_TEXTURE0 + 13);
    glBindTexture(GL_TEXTURE_BUFFER, map_tex.id());
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 3, decals.name.id(), 0, static_cast<GLsizeiptr>(decals.bytes));
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 4, pixels.name.id(), 0, static_cast<GLsizeiptr>(pixels.bytes));
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 5, grids.name.id(), 0, static_cast<GLsizeiptr>(grids.bytes));
    // The code as a uniform block (binding 1) and a storage block (binding 6)
    // too, for variants that read it so.
    glBindBufferRange(GL_UNIFORM_BUFFER, 1, code.name.id(), 0,
                      static_cast<GLsizeiptr>(std::min<uint64_t>(code.bytes, 65536)));
    // The code as words (unit 11) and word pairs (unit 12).
    glActiveTexture(GL_TEXTURE0 + 11);
    glBindTexture(GL_TEXTURE_BUFFER, code_r32.id());
    glActiveTexture(GL_TEXTURE0 + 12);
    glBindTexture(GL_TEXTURE_BUFFER, code_rg32.id());
    // The code as an image (unit 0).
    glBindImageTexture(0, code_tex.id(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32UI);
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 6, code.name.id(), 0, static_cast<GLsizeiptr>(code.bytes));
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
};

std::vector<uint8_t> read_pixels(GLuint framebuffer, int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

struct Difference {
  int max = 0;
  size_t pixels = 0;  // differing by more than 2 in a channel
};
Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    int m = 0;
    for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(int(a[i + c]) - int(b[i + c])));
    d.max = std::max(d.max, m);
    d.pixels += m > 2;
  }
  return d;
}

// Variants read from KVX_BODY_VARIANTS: "name=file;name=file".
std::vector<std::pair<std::string, std::string>> body_variants() {
  std::vector<std::pair<std::string, std::string>> out;
  const char* listed = ::getenv("KVX_BODY_VARIANTS");
  if (!listed) return out;
  std::stringstream ss(listed);
  std::string item;
  while (std::getline(ss, item, ';')) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::ifstream in(item.substr(eq + 1));
    std::stringstream text;
    text << in.rdbuf();
    if (in) out.emplace_back(item.substr(0, eq), text.str());
  }
  return out;
}

void BM_HardCodedTrace(benchmark::State& state) {
  if (!test::GlContext::get()) {
    state.SkipWithError(("no OpenGL 4.3 context: " + test::GlContext::error()).c_str());
    return;
  }
  const SceneCase& s = kScenes[state.range(0)];
  state.SetLabel(s.name);
  App app = start(s);
  if (app.compile_error || !app.gpu_code) {
    state.SkipWithError("no program");
    return;
  }
  // Without a hard-coded trace (fields and inset frames are not generated)
  // the interpreter's variants are still measured against each other.
  const auto maps = hardcoded_maps(*app.gpu_code);
  const int w = g_width, h = g_height;
  test::OffscreenTarget offscreen(w, h);
  const ViewportCallback cb = viewport_callback(app, ViewRect{{0, 0}, {float(w), float(h)}}, 1.0f);
  const ui::PaintRect rect{0, 0, w, h, w, h, 1.0f};

  // The renderer as the program runs it, and with the whole program everywhere.
  struct AppRun {
    const char* name;
    bool tiled;
    ui::CallbackResources resources;
  };
  AppRun app_runs[2] = {{"app", true, {}}, {"whole", false, {}}};
  for (AppRun& run : app_runs) {
    run.resources.insert(std::make_shared<ViewportRenderer>());
    run.resources.get<ViewportRenderer>()->tiled = run.tiled;
    cb.prepare(run.resources);
    if (auto r = run.resources.get<ViewportRenderer>(); !r->error.empty()) {
      state.SkipWithError(r->error.c_str());
      return;
    }
  }
  const ShaderFeatures f = app_runs[0].resources.get<ViewportRenderer>()->features;
  if (fragment_with(f, interpreter_maps()) != viewport_fragment_source(f)) {
    state.SkipWithError("the interpreter's fragment stage is not put together as this benchmark does");
    return;
  }

  DirectDraw direct;
  if (!direct.make(cb, w, h)) {
    state.SkipWithError("cannot make the benchmark's buffers");
    return;
  }
  struct Direct {
    std::string name;
    gl::Program program;
  };
  std::vector<Direct> directs;
  std::vector<std::pair<std::string, std::string>> sources = {{"interp", interpreter_maps()}};
  if (maps) sources.emplace_back("hard", *maps);
  // A variant that names @INTERP@ or @HARD@ is taken as it is, with those
  // replaced by the interpreter's two functions or the hard-coded ones; any
  // other is a replacement interpreter body.
  for (auto& [name, body] : body_variants()) {
    if (body.starts_with("#version")) {  // a whole fragment stage
      sources.emplace_back(name, body);
      continue;
    }
    if (body.find("@INTERP@") == std::string::npos && body.find("@HARD@") == std::string::npos) {
      sources.emplace_back(name, body_twice(body));
      continue;
    }
    std::string text = body;
    for (const auto& [key, with] : {std::pair<std::string, std::string>{"@INTERP@", interpreter_maps()},
                                    {"@HARD@", maps.value_or("")}})
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + with.size()))
        text.replace(at, key.size(), with);
    sources.emplace_back(name, text);
  }
  if (const char* dump = ::getenv("KVX_DUMP_HARDCODED"); dump && maps) std::ofstream(dump) << fragment_with(f, *maps);
  if (const char* dump = ::getenv("KVX_DUMP_INTERP")) std::ofstream(dump) << viewport_fragment_source(f);
  std::vector<double> first_ms;  // build, compile and the first frame of each direct variant
  for (const auto& [name, maps_text] : sources) {
    const auto t0 = std::chrono::steady_clock::now();
    auto built = gl::build_program({{GL_VERTEX_SHADER, viewport_vertex_source()},
                                    {GL_FRAGMENT_SHADER, maps_text.starts_with("#version") ? maps_text
                                                                                           : fragment_with(f, maps_text)}},
                                   "bench viewport pipeline");
    if (!built) {
      state.SkipWithError((name + ": " + built.error()).c_str());
      return;
    }
    directs.push_back({name, std::move(built.value())});
    direct.draw(directs.back().program.id(), name.starts_with("orig"));
    glFinish();
    first_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }

  // Every variant once before timing: the shader builds and first draws are not timed.
  const size_t n = 2 + directs.size();
  std::vector<std::string> names;
  for (size_t v = 0; v < n; ++v) names.push_back(v < 2 ? app_runs[v].name : directs[v - 2].name);
  std::vector<std::vector<uint8_t>> pictures(n);
  GLint offscreen_fbo = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &offscreen_fbo);
  for (size_t v = 0; v < n; ++v) {
    if (v < 2) {
      glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(offscreen_fbo));
      cb.prepare(app_runs[v].resources);
      cb.paint(rect, app_runs[v].resources);
      glFinish();
      pictures[v] = read_pixels(static_cast<GLuint>(offscreen_fbo), w, h);
    } else {
      direct.draw(directs[v - 2].program.id(), directs[v - 2].name.starts_with("orig"));
      glFinish();
      pictures[v] = read_pixels(direct.target.framebuffer.id(), w, h);
    }
  }

  std::vector<double> wall(n, 0.0), cpu(n, 0.0);
  for (auto _ : state) {
    for (size_t v = 0; v < n; ++v) {
      if (v < 2) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(offscreen_fbo));
      const double c0 = process_cpu_ms();
      const auto t0 = std::chrono::steady_clock::now();
      if (v < 2) {
        ViewportCallback again = cb;
        again.always_trace = true;
        again.prepare(app_runs[v].resources);
        again.paint(rect, app_runs[v].resources);
        glFinish();
      } else {
        direct.draw(directs[v - 2].program.id(), directs[v - 2].name.starts_with("orig"));
        glFinish();
      }
      wall[v] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      cpu[v] += process_cpu_ms() - c0;
    }
  }
  const double it = static_cast<double>(state.iterations());
  // Ratios and picture differences against the hard-coded trace, or the
  // interpreter drawn directly when there is none.
  const size_t hard = maps ? 3 : 2;
  for (size_t v = 0; v < n; ++v) {
    state.counters[names[v] + "_ms"] = wall[v] / it;
    state.counters[names[v] + "_cpu"] = cpu[v] / it;
    if (v != hard) {
      state.counters["x_" + names[v]] = cpu[v] / std::max(cpu[hard], 1e-9);
      const Difference d = compare(pictures[v], pictures[hard]);
      state.counters["dmax_" + names[v]] = d.max;
      state.counters["dpx_" + names[v]] = static_cast<double>(d.pixels);
    }
  }
  // Against a variant named "base" (the stage before a change), the channels
  // that differ at all: a change meant to keep every bit shows 0.
  if (const auto b = std::find(names.begin(), names.end(), "base"); b != names.end())
    for (size_t v = 0; v < n; ++v) {
      const auto& ref = pictures[static_cast<size_t>(b - names.begin())];
      size_t differ = 0;
      for (size_t i = 0; i < ref.size() && i < pictures[v].size(); ++i) differ += ref[i] != pictures[v][i];
      state.counters["dbase_" + names[v]] = static_cast<double>(differ);
    }
  state.counters["instructions"] = static_cast<double>(app.gpu_code->size());
  for (size_t v = 0; v < directs.size(); ++v) state.counters["first_" + directs[v].name] = first_ms[v];
  // The compile and link of the app's program (a cold shader cache).
  state.counters["build_ms"] = app_runs[0].resources.get<ViewportRenderer>()->last_build_ms;
}
BENCHMARK(BM_HardCodedTrace)->DenseRange(0, 7, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace kvx

int main(int argc, char** argv) {
  if (const char* size = ::getenv("KVX_BENCH_SIZE")) std::sscanf(size, "%dx%d", &kvx::g_width, &kvx::g_height);
  kvx::bench::use_scratch_home();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
