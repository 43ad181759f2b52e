#include "viewport/renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "viewport/gl.h"
#include "viewport/view_tiles.h"

namespace kvx {

// A pixel where the last whole trace cut its loops. Outside the file's
// anonymous namespace because the renderer's state, which the header names,
// holds a list of them.
struct CutSpot {
  int x = 0, y = 0;
};

namespace {

// Programs kept for feature sets seen recently, so that an edit, a selection or
// a switch which brings a feature back does not compile again.
constexpr size_t kProgramCacheSize = 16;
constexpr std::string_view kShaderError = "viewport shader: ";

// Texture units of the code, field and map views (the shader's bindings 8, 9
// and 13), away from unit 0 that the interface draws with.
constexpr GLuint CODE_TEXTURE_UNIT = 8, FIELD_TEXTURE_UNIT = 9, TILE_TEXTURE_UNIT = 10, MAP_TEXTURE_UNIT = 13;

// Tiles of a plan at most: about a 1030 × 890 viewport in tiles of 32 pixels.
constexpr uint64_t MAX_TILES = 1024;

// The shader's loop report: the pixels cut; of those on every fourth row and
// column, their number and the sums of their columns and rows; the lowest
// and the highest cut pixel (row · 65536 + column).
struct LoopReport {
  uint32_t cut = 0, samples = 0, sum_x = 0, sum_y = 0;
  uint32_t lowest = 0xffffffffu, highest = 0;
};
static_assert(sizeof(LoopReport) == 24);

// Where a new view is checked first: the centre of the cut pixels, inside a
// region of them where it is whole (sums that wrapped in a huge picture only
// misplace the window), then the lowest and the highest of them, cut pixels
// themselves where they lie apart.
std::vector<CutSpot> cut_spots_of(const LoopReport& r) {
  std::vector<CutSpot> spots;
  if (r.cut == 0) return spots;
  auto pixel = [](uint32_t packed) { return CutSpot{static_cast<int>(packed & 0xffffu), static_cast<int>(packed >> 16)}; };
  if (r.samples != 0) spots.push_back(CutSpot{static_cast<int>(r.sum_x / r.samples), static_cast<int>(r.sum_y / r.samples)});
  if (r.lowest != 0xffffffffu) spots.push_back(pixel(r.lowest));
  if (r.highest != r.lowest) spots.push_back(pixel(r.highest));
  return spots;
}

// The window of LOOP_SPOT_PIXELS square about a spot, within a picture of
// w × h pixels: x, y, width, height.
std::array<int, 4> spot_window(const CutSpot& spot, int w, int h) {
  const int side = static_cast<int>(LOOP_SPOT_PIXELS);
  const int sw = std::min(side, w), sh = std::min(side, h);
  const int x = std::clamp(spot.x - side / 2, 0, w - sw), y = std::clamp(spot.y - side / 2, 0, h - sh);
  return {x, y, sw, sh};
}

}  // namespace

struct RendererGl {
  std::array<gl::Buffer, BUFFER_SLOT_COUNT> slots;
  // The binding set: the buffer each binding point refers to, rebuilt when a
  // buffer is replaced.
  std::array<GLuint, BUFFER_SLOT_COUNT> bound{};
  std::array<uint64_t, BUFFER_SLOT_COUNT> bound_bytes{};
  gl::VertexArray vertex_array;
  // Texel views of the code (eight RGBA32UI texels per instruction) and of the
  // fields (one R32F texel per value, and RGBA32F texels of four for the
  // conform maps), which the shader reads through them.
  gl::Texture code_texture, field_texture, map_texture;
  struct CachedProgram {
    ShaderFeatures features;
    gl::Program program;
  };
  std::vector<CachedProgram> programs;  // most recently used last
  GLuint program = 0;                   // the one for the uploaded program, 0 when it failed
  std::string build_error;              // why it failed
  bool buffers_ok = false;              // the last upload fitted into its buffers
  bool too_large = false;               // an array is longer than the device reads
  // Iterations the driver lets an invocation's loops run in all, and the
  // buffer where the shader counts the pixels whose loops it ended early.
  uint64_t driver_loop_iterations = gl::NO_LOOP_LIMIT;
  gl::Buffer loop_report;
  bool loop_message = false;  // the error is the loop limit's message
  // Where the last whole trace cut pixels (cut_spots_of), in the picture's
  // pixels from its bottom-left; none when it cut none.
  std::vector<CutSpot> cut_spots;

  // The last traced picture of the whole viewport and what it was traced from.
  gl::RenderTarget picture;
  bool picture_valid = false;
  Uniforms picture_uniforms;
  uint64_t picture_generation = 0;
  GLuint picture_program = 0;
  std::vector<SurfaceGridGpu> picture_grids;
  uint64_t picture_tiles = 0;
  bool picture_cut = false;  // some pixel's loops were ended early: not to be shown

  // The tile plan in use: its code (the whole program and the tiles'
  // programs) and its table, each with a texel view; what it was made from.
  gl::Buffer tile_code, tile_table;
  gl::Texture tile_code_texture, tile_table_texture;
  bool tiles_on = false;
  uint32_t tile_size = 0, tile_cols = 0, tile_rows = 0;
  uint64_t tile_plan_id = 0;  // counts plans, so a picture knows which it was traced with
  bool tile_key_valid = false;
  Uniforms tile_key;
  uint64_t tile_generation = 0;
  bool tile_wanted = false;
  uint32_t tile_size_wanted = 0;
  ViewTilePlan tile_plan;  // the plan in use, its code in the interpreter's layout
};

ViewportRenderer::ViewportRenderer() = default;
ViewportRenderer::~ViewportRenderer() = default;

namespace {

void rebuild_bindings(ViewportRenderer& r) {
  RendererGl& g = *r.gl;
  for (size_t i = 0; i < BUFFER_SLOT_COUNT; ++i) {
    g.bound[i] = g.slots[i].name.id();
    g.bound_bytes[i] = g.slots[i].bytes;
  }
  gl::attach_buffer(g.code_texture, GL_RGBA32UI, 16, g.slots[static_cast<size_t>(BufferSlot::Code)]);
  gl::attach_buffer(g.field_texture, GL_R32F, 4, g.slots[static_cast<size_t>(BufferSlot::Fields)]);
  gl::attach_buffer(g.map_texture, GL_RGBA32F, 16, g.slots[static_cast<size_t>(BufferSlot::Fields)]);
  ++r.binding_rebuilds;
}

// The buffers at their first capacities, the vertex array and the limits.
bool create_gl(ViewportRenderer& r) {
  auto g = std::make_unique<RendererGl>();
  g->vertex_array = gl::create_vertex_array();
  g->code_texture = gl::create_buffer_texture("sdf code texels");
  g->field_texture = gl::create_buffer_texture("sdf field texels");
  g->map_texture = gl::create_buffer_texture("sdf map texels");
  g->tile_code_texture = gl::create_buffer_texture("sdf tile code texels");
  g->tile_table_texture = gl::create_buffer_texture("sdf tile table texels");
  if (r.limits.texture_buffer_texels == 0) r.limits.texture_buffer_texels = gl::max_texture_buffer_texels();
  if (r.limits.storage_block_bytes == 0) r.limits.storage_block_bytes = gl::max_storage_block_bytes();
  // A limit set before (a test, KVX_SHADER_LOOP_LIMIT) lowers the driver's:
  // the shader spends the difference first. A driver without one has none.
  g->driver_loop_iterations = gl::measure_loop_iterations();
  const uint64_t asked = r.limits.loop_iterations;
  r.limits.loop_iterations = asked == 0 ? g->driver_loop_iterations : std::min(asked, g->driver_loop_iterations);
  if (g->driver_loop_iterations == gl::NO_LOOP_LIMIT) r.limits.loop_iterations = gl::NO_LOOP_LIMIT;
  if (g->driver_loop_iterations != gl::NO_LOOP_LIMIT) {
    auto report = gl::create_buffer("kestrova loop report", sizeof(LoopReport));
    if (!report) {
      r.error = report.error();
      return false;
    }
    g->loop_report = std::move(report.value());
  }
  for (size_t i = 0; i < BUFFER_SLOT_COUNT; ++i) {
    auto slot = static_cast<BufferSlot>(i);
    auto b = gl::create_buffer(SLOT_SPECS[i].label, slot_bytes(slot, r.capacities[slot]));
    if (!b) {
      r.error = b.error();
      return false;
    }
    g->slots[i] = std::move(b.value());
  }
  g->buffers_ok = true;
  r.gl = std::move(g);
  rebuild_bindings(r);
  return true;
}

// Makes the program for the features current, compiling it when no cached
// program has them.
void use_features(ViewportRenderer& r, const ShaderFeatures& f) {
  RendererGl& g = *r.gl;
  r.features = f;
  auto it = std::find_if(g.programs.begin(), g.programs.end(), [&](const auto& c) { return c.features == f; });
  if (it != g.programs.end()) {
    std::rotate(it, it + 1, g.programs.end());
    g.program = g.programs.back().program.id();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  auto built = gl::build_program({{GL_VERTEX_SHADER, viewport_vertex_source()},
                                  {GL_FRAGMENT_SHADER, viewport_fragment_source(f)}},
                                 "kestrova viewport pipeline");
  r.last_build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ++r.shader_builds;
  if (!built) {
    g.build_error = std::string(kShaderError) + built.error();
    r.error = g.build_error;
    g.program = 0;
    return;
  }
  if (g.programs.size() >= kProgramCacheSize) g.programs.erase(g.programs.begin());
  if (r.error.starts_with(kShaderError)) r.error.clear();
  g.programs.push_back({f, std::move(built.value())});
  g.program = g.programs.back().program.id();
}

// Writes `bytes` into `b`, replacing it by one of twice the size when it is too small.
bool write_grown(gl::Buffer& b, const char* label, const void* data, uint64_t bytes) {
  if (b.bytes < bytes || b.name.id() == 0) {
    auto made = gl::create_buffer(label, std::max<uint64_t>(std::bit_ceil(std::max<uint64_t>(bytes, 16)), 256));
    if (!made) return false;
    b = std::move(made.value());
  }
  gl::write_buffer(b, data, bytes);
  return true;
}

// Makes and uploads the tile plan when what it depends on changed: the
// program, the viewport's size and the rays and floors of the block. A
// change of the rays that gives every tile the programs it has keeps the plan.
void update_tiles(ViewportRenderer& r, const ViewportCallback& cb) {
  RendererGl& g = *r.gl;
  const Uniforms key = view_tile_key(cb.uniforms);
  const bool same_inputs = g.tile_key_valid && g.tile_wanted == r.tiled && g.tile_size_wanted == r.tile_pixels &&
                           g.tile_generation == r.uploaded_generation;
  if (same_inputs && std::memcmp(&g.tile_key, &key, sizeof key) == 0) return;
  g.tile_key_valid = true;
  g.tile_key = key;
  const ViewTilePlan* previous = same_inputs && g.tiles_on ? &g.tile_plan : nullptr;
  g.tile_generation = r.uploaded_generation;
  g.tile_wanted = r.tiled;
  g.tile_size_wanted = r.tile_pixels;
  if (!r.tiled) {
    ++g.tile_plan_id;
    g.tiles_on = false;
    g.tile_plan = {};
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const int w = static_cast<int>(std::lround(cb.uniforms.rect.z));
  const int h = static_cast<int>(std::lround(cb.uniforms.rect.w));
  // A large viewport gets larger tiles, so the plan's time stays bounded.
  uint32_t tile = std::max<uint32_t>(r.tile_pixels, 1);
  while (tile < 4096 && uint64_t((w + tile - 1) / tile) * uint64_t((h + tile - 1) / tile) > MAX_TILES) tile *= 2;
  // The tiles' code within what the device can view, after the whole program.
  const uint64_t viewable = r.limits.texture_buffer_texels / CODE_TEXELS_PER_INSTRUCTION;
  const size_t cap = static_cast<size_t>(
      std::min<uint64_t>(VIEW_TILE_CODE_CAP, viewable > cb.code->size() ? viewable - cb.code->size() : 0));
  ViewTilePlan plan = plan_view_tiles(cb.code->data(), cb.code->size(), cb.uniforms, w, h, tile, cap, previous);
  r.last_tile_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (plan.same_as_previous) {
    ++r.tile_plans_kept;
    return;
  }
  ++g.tile_plan_id;
  g.tiles_on = false;
  g.tile_plan = {};
  ++r.tile_plans;
  r.tile_code_size = plan.code.size();
  const double tiles = std::max<double>(1.0, double(plan.cols) * plan.rows);
  r.tile_march = double(plan.march_instructions) / tiles;
  r.tile_occlusion = double(plan.occlusion_instructions) / tiles;
  r.tile_shadow = double(plan.shadow_instructions) / tiles;
  // A plan whose code the device cannot view whole is not used. The code
  // goes up in the shader's layout and stays here in its own, for the next
  // plan to compare with.
  if (plan.cols == 0 || plan.code.size() > viewable) return;
  to_shader_layout(plan.code.data(), plan.code.size());
  const bool uploaded =
      write_grown(g.tile_code, "sdf tile code", plan.code.data(), plan.code.size() * sizeof(Instr)) &&
      write_grown(g.tile_table, "sdf tile table", plan.table.data(), plan.table.size() * sizeof(uint32_t));
  to_shader_layout(plan.code.data(), plan.code.size());
  if (!uploaded) return;
  gl::attach_buffer(g.tile_code_texture, GL_RGBA32UI, 16, g.tile_code);
  gl::attach_buffer(g.tile_table_texture, GL_RGBA32UI, 16, g.tile_table);
  g.tiles_on = true;
  g.tile_size = plan.tile;
  g.tile_cols = plan.cols;
  g.tile_rows = plan.rows;
  g.tile_plan = std::move(plan);
  r.last_tile_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const void* slot_data(const ViewportCallback& cb, BufferSlot slot) {
  switch (slot) {
    case BufferSlot::Uniforms:
      return &cb.uniforms;
    case BufferSlot::Code:
      return cb.code->data();
    case BufferSlot::Fields:
      return cb.fields->data();
    case BufferSlot::Decals:
      return cb.decals->data();
    case BufferSlot::DecalPixels:
      return cb.decal_pixels->data();
    case BufferSlot::SurfaceGrids:
      return cb.surface_grids->data();
  }
  return nullptr;
}

template <class T>
uint64_t count_of(const std::shared_ptr<const std::vector<T>>& v) {
  return v ? v->size() : 0;
}

}  // namespace

void ViewportCallback::prepare(ui::CallbackResources& resources) const {
  auto renderer = resources.get<ViewportRenderer>();
  if (!renderer) return;
  ViewportRenderer& r = *renderer;
  if (!r.gl && !create_gl(r)) return;
  RendererGl& g = *r.gl;

  // An absent array uploads as an empty one.
  ViewportCallback cb = *this;
  static const auto no_code = std::make_shared<const std::vector<Instr>>();
  static const auto no_floats = std::make_shared<const std::vector<float>>();
  static const auto no_decals = std::make_shared<const std::vector<DecalGpu>>();
  static const auto no_pixels = std::make_shared<const std::vector<uint32_t>>();
  static const auto no_grids = std::make_shared<const std::vector<SurfaceGridGpu>>();
  if (!cb.code) cb.code = no_code;
  if (!cb.fields) cb.fields = no_floats;
  if (!cb.decals) cb.decals = no_decals;
  if (!cb.decal_pixels) cb.decal_pixels = no_pixels;
  if (!cb.surface_grids) cb.surface_grids = no_grids;

  UploadCounts counts;
  counts.program_generation = program_generation;
  counts.code = count_of(cb.code);
  counts.fields = count_of(cb.fields);
  counts.decals = count_of(cb.decals);
  counts.decal_pixels = count_of(cb.decal_pixels);
  counts.surface_grids = count_of(cb.surface_grids);
  const UploadPlan plan = plan_upload(r.capacities, r.uploaded_generation, counts);

  for (size_t i = 0; i < BUFFER_SLOT_COUNT; ++i) {
    if (!plan.replaced[i]) continue;
    auto slot = static_cast<BufferSlot>(i);
    auto b = gl::create_buffer(SLOT_SPECS[i].label, slot_bytes(slot, plan.capacities[slot]));
    if (!b) {
      // The old buffers stay; the frame is not drawn until an upload fits.
      r.error = b.error();
      g.buffers_ok = false;
      return;
    }
    g.slots[i] = std::move(b.value());
    r.capacities[slot] = plan.capacities[slot];
  }
  // One binding set per rebuild the plan counts; building it twice in a frame
  // costs nothing but keeps the count honest.
  for (uint32_t i = 0; i < plan.binding_rebuilds; ++i) rebuild_bindings(r);
  std::vector<Instr> shader_code;  // the code as the shader reads it
  for (size_t i = 0; i < plan.write_count; ++i) {
    const BufferWrite& w = plan.writes[i];
    const void* data = slot_data(cb, w.slot);
    if (w.slot == BufferSlot::Code) {
      shader_code = shader_layout(cb.code->data(), cb.code->size());
      data = shader_code.data();
    }
    gl::write_buffer(g.slots[static_cast<size_t>(w.slot)], data, w.bytes);
  }
  if (!g.buffers_ok) {  // every buffer fits again
    g.buffers_ok = true;
    r.error.clear();
  }
  if (plan.program_uploaded) {
    g.picture_valid = false;
    r.uploaded_generation = plan.uploaded_generation;
    r.error.clear();
    r.program_features = shader_features(cb.code->data(), cb.code->size());
  }
  // The frame's shading mode, switches, decals and grid kinds choose the rest.
  ShaderFeatures f = r.program_features;
  f.view = view_features(uniforms.sel.w, static_cast<uint64_t>(std::max(uniforms.env_params.w + 0.5f, 0.0f)),
                         cb.decals->size(), cb.surface_grids->data(), cb.surface_grids->size());
  if (plan.program_uploaded || !(f == r.features)) use_features(r, f);

  // Past the device's limits the shader would stop reading part of the
  // arrays: say so instead of drawing a wrong picture.
  const std::string too_large = device_limit_message(counts, r.limits);
  if (!too_large.empty())
    r.error = too_large;
  else if (g.too_large)
    r.error = g.program ? std::string() : g.build_error;
  g.too_large = !too_large.empty();
  if (!g.too_large) update_tiles(r, cb);
}

namespace {

bool same_grids(const std::vector<SurfaceGridGpu>& a, const std::shared_ptr<const std::vector<SurfaceGridGpu>>& b) {
  const size_t n = b ? b->size() : 0;
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b->data(), n * sizeof(SurfaceGridGpu)) == 0);
}

}  // namespace

void ViewportCallback::paint(const ui::PaintRect& rect, ui::CallbackResources& resources) const {
  auto renderer = resources.get<ViewportRenderer>();
  if (!renderer || !renderer->gl || rect.width <= 0 || rect.height <= 0) return;
  ViewportRenderer& r = *renderer;
  RendererGl& g = *r.gl;

  gl::StateGuard guard;
  const GLint rect_y = rect.framebuffer_height - (rect.y + rect.height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.x, rect_y, rect.width, rect.height);
  // The whole viewport in framebuffer pixels (the rectangle may be a clipped part of it).
  const int vx = static_cast<int>(std::lround(uniforms.rect.x)), vy = static_cast<int>(std::lround(uniforms.rect.y));
  const int vw = static_cast<int>(std::lround(uniforms.rect.z)), vh = static_cast<int>(std::lround(uniforms.rect.w));
  // Nothing to show: the viewport shows the sky's lower colour.
  auto show_sky = [&] {
    const glm::vec4& c = uniforms.sky_bottom;
    glClearColor(c.x, c.y, c.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  if (!g.program || !g.buffers_ok || g.too_large || vw <= 0 || vh <= 0) {
    show_sky();
    return;
  }
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);

  if (g.picture.width != vw || g.picture.height != vh) {
    g.picture_valid = false;
    g.picture = {};
    auto made = gl::create_render_target(vw, vh, "kestrova viewport picture");
    if (!made) {
      r.error = made.error();
      return;
    }
    g.picture = std::move(made.value());
  }
  const bool unchanged = g.picture_valid && !always_trace && g.picture_program == g.program &&
                         g.picture_generation == r.uploaded_generation &&
                         std::memcmp(&g.picture_uniforms, &uniforms, sizeof(Uniforms)) == 0 &&
                         same_grids(g.picture_grids, surface_grids) && g.picture_tiles == g.tile_plan_id;
  if (!unchanged) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.picture.framebuffer.id());
    glViewport(0, 0, vw, vh);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(g.program);
    // The picture's pixel (0, 0) is the viewport's top-left window pixel.
    glUniform2f(glGetUniformLocation(g.program, "frag_origin"), static_cast<float>(vx), static_cast<float>(vy));
    glBindVertexArray(g.vertex_array.id());
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, g.bound[0], 0, static_cast<GLsizeiptr>(g.bound_bytes[0]));
    glActiveTexture(GL_TEXTURE0 + CODE_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, g.tiles_on ? g.tile_code_texture.id() : g.code_texture.id());
    glActiveTexture(GL_TEXTURE0 + TILE_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, g.tiles_on ? g.tile_table_texture.id() : g.code_texture.id());
    glUniform3i(glGetUniformLocation(g.program, "tile_grid"), static_cast<GLint>(g.tile_size),
                g.tiles_on ? static_cast<GLint>(g.tile_cols) : 0, static_cast<GLint>(g.tile_rows));
    glActiveTexture(GL_TEXTURE0 + FIELD_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, g.field_texture.id());
    glActiveTexture(GL_TEXTURE0 + MAP_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, g.map_texture.id());
    for (GLuint i = 3; i < BUFFER_SLOT_COUNT; ++i) {
      // A storage block larger than the driver can address is cut to its limit
      // (the arrays within it fit, or the frame is not drawn).
      const uint64_t bytes = std::min(g.bound_bytes[i], r.limits.storage_block_bytes);
      glBindBufferRange(GL_SHADER_STORAGE_BUFFER, i, g.bound[i], 0, static_cast<GLsizeiptr>(bytes));
    }
    const bool probing = g.driver_loop_iterations != gl::NO_LOOP_LIMIT;
    const uint64_t limit = r.limits.loop_iterations;
    const uint64_t spend = limit < g.driver_loop_iterations ? g.driver_loop_iterations - limit - 1 : 0;
    glUniform2ui(glGetUniformLocation(g.program, "loop_probe"), probing ? static_cast<GLuint>(spend) : 0u,
                 probing ? 2u : 0u);
    if (probing) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, g.loop_report.name.id());
    // One trace, of the pixels within `window` only when there is one, and
    // the loop report it leaves.
    auto trace = [&](const std::optional<CutSpot>& window) {
      LoopReport report;
      if (probing) gl::write_buffer(g.loop_report, &report, sizeof report);
      if (window) {
        const std::array<int, 4> w = spot_window(*window, vw, vh);
        glEnable(GL_SCISSOR_TEST);
        glScissor(w[0], w[1], w[2], w[3]);
      }
      glDrawArrays(GL_TRIANGLES, 0, 3);
      if (window) glDisable(GL_SCISSOR_TEST);
      if (probing) gl::read_buffer(g.loop_report, &report, sizeof report);
      return report;
    };
    // A program that passed the limit in the last picture is traced first
    // about where it did. A pixel cut there is cut in the whole picture too:
    // leaving pixels out only takes lanes from the driver's blocks, whose
    // loops then run no longer. So the message stands without the whole
    // trace, which for such a program is the longest there is.
    bool cut_at_spot = false;
    for (const CutSpot& spot : probing ? g.cut_spots : std::vector<CutSpot>{}) {
      const LoopReport report = trace(spot);
      ++r.spot_traces;
      if (report.cut == 0) continue;
      cut_at_spot = true;
      r.cut_pixels = report.cut;
      break;
    }
    if (!cut_at_spot) {
      const LoopReport report = trace(std::nullopt);
      ++r.traced_frames;
      r.cut_pixels = report.cut;
      g.cut_spots = cut_spots_of(report);
    }
    g.picture_cut = r.cut_pixels != 0;
    g.picture_valid = true;
    g.picture_program = g.program;
    g.picture_generation = r.uploaded_generation;
    g.picture_uniforms = uniforms;
    g.picture_tiles = g.tile_plan_id;
    if (surface_grids)
      g.picture_grids.assign(surface_grids->begin(), surface_grids->end());
    else
      g.picture_grids.clear();
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.x, rect_y, rect.width, rect.height);
  // A picture some of whose pixels the driver left half traced is not shown.
  if (g.picture_cut) {
    r.error = loop_limit_message(r.limits.loop_iterations);
    g.loop_message = true;
    show_sky();
    return;
  }
  if (g.loop_message) {
    g.loop_message = false;
    r.error.clear();
  }
  // The picture into the rectangle, where the viewport lies in the target.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.picture.framebuffer.id());
  const GLint bottom = rect.framebuffer_height - (vy + vh);
  glBlitFramebuffer(0, 0, vw, vh, vx, bottom, vx + vw, bottom + vh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

ui::PaintCallback viewport_paint_callback(std::shared_ptr<const ViewportCallback> cb) {
  ui::PaintCallback pc;
  pc.prepare = [cb](ui::CallbackResources& res) { cb->prepare(res); };
  pc.paint = [cb](const ui::PaintRect& r, ui::CallbackResources& res) { cb->paint(r, res); };
  return pc;
}

RendererInfo create_viewport_renderer(ui::GpuState& gpu) {
  auto r = std::make_shared<ViewportRenderer>();
  // KVX_SHADER_LOOP_LIMIT=N: the viewport acts as if the driver ended a
  // pixel's loops after N iterations (tests of the message).
  if (const char* v = ::getenv("KVX_SHADER_LOOP_LIMIT")) {
    uint64_t n = 0;
    const char* end = v + std::strlen(v);
    if (auto [at, ec] = std::from_chars(v, end, n); ec == std::errc() && at == end && n > 0)
      r->limits.loop_iterations = n;
  }
  gpu.resources.insert(std::move(r));
  return RendererInfo{fmt::format("{} (OpenGL {})", gpu.renderer, gpu.version), gpu.target_is_srgb};
}

}  // namespace kvx
