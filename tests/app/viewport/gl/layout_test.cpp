// The GPU records as GL lays them out (program interface queries) against the
// C++ records the CPU copies byte for byte: the uniform block, the five arrays
// in storage blocks, and the bindings of the viewport program.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "app/viewport/gl/gl_fixture.h"
#include "grid/grid.h"
#include "ir/compile.h"
#include "scene/factories.h"
#include "viewport/buffers.h"

namespace kvx::test::gpu_layout {
namespace {

// Every block the common snippet declares, each read once so that it is active.
const std::string kLayoutMain = R"glsl(
layout(local_size_x = 1) in;
layout(std430, binding = 1) readonly buffer Code { Instr code[]; };
layout(std430, binding = 2) readonly buffer Fields { float fields[]; };
layout(std430, binding = 6) writeonly buffer Sink { vec4 sink[]; };
void main() {
  Instr i = code[0];
  vec4 s = u.inv_view_proj[0] + u.cam_pos + u.cam_right + u.cam_up + u.rect + u.bounds_min + u.bounds_max +
           vec4(u.sel) + u.params + u.highlight + u.sky_top + u.sky_bottom + u.fog_color + u.light_dir +
           u.env_params;
  s += vec4(i.head) + i.v0 + i.v1 + i.v2 + i.v3 + i.v4 + i.v5 + i.v6 + vec4(fields[0]);
  DecalGpu d = decals[0];
  s += d.inv0 + d.inv1 + d.inv2 + d.params + vec4(d.info) + vec4(decal_pixels[0]);
  SurfaceGridGpu g = surface_grids[0];
  s += g.inv0 + g.inv1 + g.inv2 + vec4(g.info) + g.dims + g.grid_a + g.grid_b;
  sink[0] = s;
}
)glsl";

class GpuLayout : public GlTest {
 protected:
  gl::Program prog;
  void SetUp() override {
    GlTest::SetUp();
    prog = compute_program(ShaderFeatures::all(), kLayoutMain);
    ASSERT_TRUE(prog);
  }

  GLint resource(GLenum interface, const std::string& name, GLenum property) {
    const GLuint index = glGetProgramResourceIndex(prog.id(), interface, name.c_str());
    EXPECT_NE(index, GL_INVALID_INDEX) << name;
    if (index == GL_INVALID_INDEX) return -1;
    GLint value = -1;
    glGetProgramResourceiv(prog.id(), interface, index, 1, &property, 1, nullptr, &value);
    return value;
  }
  GLint member_offset(GLenum interface, const std::string& name) { return resource(interface, name, GL_OFFSET); }
};

TEST_F(GpuLayout, UniformBlockMatchesUniforms) {
  EXPECT_EQ(resource(GL_UNIFORM_BLOCK, "Uniforms", GL_BUFFER_DATA_SIZE), GLint(sizeof(Uniforms)));
  EXPECT_EQ(resource(GL_UNIFORM_BLOCK, "Uniforms", GL_BUFFER_BINDING), GLint(BufferSlot::Uniforms));
  const std::pair<const char*, size_t> members[] = {
      {"inv_view_proj", offsetof(Uniforms, inv_view_proj)}, {"cam_pos", offsetof(Uniforms, cam_pos)},
      {"cam_right", offsetof(Uniforms, cam_right)},         {"cam_up", offsetof(Uniforms, cam_up)},
      {"rect", offsetof(Uniforms, rect)},                   {"bounds_min", offsetof(Uniforms, bounds_min)},
      {"bounds_max", offsetof(Uniforms, bounds_max)},       {"sel", offsetof(Uniforms, sel)},
      {"params", offsetof(Uniforms, params)},               {"highlight", offsetof(Uniforms, highlight)},
      {"sky_top", offsetof(Uniforms, sky_top)},             {"sky_bottom", offsetof(Uniforms, sky_bottom)},
      {"fog_color", offsetof(Uniforms, fog_color)},         {"light_dir", offsetof(Uniforms, light_dir)},
      {"env_params", offsetof(Uniforms, env_params)},
  };
  for (const auto& [name, offset] : members)
    EXPECT_EQ(member_offset(GL_UNIFORM, std::string("Uniforms.") + name), GLint(offset)) << name;
  // Column by column, 16 bytes apart, as glm stores it.
  EXPECT_EQ(resource(GL_UNIFORM, "Uniforms.inv_view_proj", GL_MATRIX_STRIDE), 16);
  EXPECT_EQ(resource(GL_UNIFORM, "Uniforms.inv_view_proj", GL_IS_ROW_MAJOR), 0);
}

TEST_F(GpuLayout, StorageArraysMatchTheCpuRecords) {
  struct Member {
    const char* name;
    size_t offset;
  };
  struct Array {
    const char* block;
    const char* prefix;
    BufferSlot slot;
    size_t stride;
    std::vector<Member> members;
  };
  const Array arrays[] = {
      {"Code",
       "code[0].",
       BufferSlot::Code,
       sizeof(Instr),
       {{"head", offsetof(Instr, op)},
        {"v0", offsetof(Instr, v0)},
        {"v1", offsetof(Instr, v1)},
        {"v2", offsetof(Instr, v2)},
        {"v3", offsetof(Instr, v3)},
        {"v4", offsetof(Instr, v4)},
        {"v5", offsetof(Instr, v5)},
        {"v6", offsetof(Instr, v6)}}},
      {"Fields", "fields[0]", BufferSlot::Fields, sizeof(float), {{"", 0}}},
      {"Decals",
       "decals[0].",
       BufferSlot::Decals,
       sizeof(DecalGpu),
       {{"inv0", offsetof(DecalGpu, inv0)},
        {"inv1", offsetof(DecalGpu, inv1)},
        {"inv2", offsetof(DecalGpu, inv2)},
        {"params", offsetof(DecalGpu, params)},
        {"info", offsetof(DecalGpu, info)}}},
      {"DecalPixels", "decal_pixels[0]", BufferSlot::DecalPixels, sizeof(uint32_t), {{"", 0}}},
      {"SurfaceGrids",
       "surface_grids[0].",
       BufferSlot::SurfaceGrids,
       sizeof(SurfaceGridGpu),
       {{"inv0", offsetof(SurfaceGridGpu, inv0)},
        {"inv1", offsetof(SurfaceGridGpu, inv1)},
        {"inv2", offsetof(SurfaceGridGpu, inv2)},
        {"info", offsetof(SurfaceGridGpu, info)},
        {"dims", offsetof(SurfaceGridGpu, dims)},
        {"grid_a", offsetof(SurfaceGridGpu, grid_a)},
        {"grid_b", offsetof(SurfaceGridGpu, grid_b)}}},
  };
  for (const Array& a : arrays) {
    SCOPED_TRACE(a.block);
    EXPECT_EQ(resource(GL_SHADER_STORAGE_BLOCK, a.block, GL_BUFFER_BINDING), GLint(a.slot));
    EXPECT_EQ(SLOT_SPECS[size_t(a.slot)].element_size, a.stride);
    for (const Member& m : a.members) {
      const std::string name = std::string(a.prefix) + m.name;
      EXPECT_EQ(member_offset(GL_BUFFER_VARIABLE, name), GLint(m.offset)) << name;
      // An array of records has a top-level stride; an array of numbers its own stride.
      const GLenum stride = *m.name ? GL_TOP_LEVEL_ARRAY_STRIDE : GL_ARRAY_STRIDE;
      EXPECT_EQ(resource(GL_BUFFER_VARIABLE, name, stride), GLint(a.stride)) << name;
    }
  }
}

// Every feature's text compiles, all of them in one fragment shader. It is
// not linked: linking inlines the whole interpreter into each of its callers
// (the march, shadows, occlusion, translucency, transparency), over a minute
// of CPU with a cold shader cache, and the stages share nothing for a link to
// check but the bindings, which the next test reads.
TEST_F(GpuLayout, EveryFeatureCompilesInTheViewportShader) {
  const std::string text = viewport_fragment_source(ShaderFeatures::all());
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  const char* source = text.c_str();
  const GLint length = static_cast<GLint>(text.size());
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint compiled = GL_FALSE, log_length = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_length);
  std::string log(static_cast<size_t>(std::max(log_length, 1)), '\0');
  glGetShaderInfoLog(shader, log_length, nullptr, log.data());
  glDeleteShader(shader);
  EXPECT_EQ(compiled, GL_TRUE) << log;
}

// The viewport program reads the code, the fields and the maps through texel
// views on units 8, 9 and 13 and the uniform block at binding 0: read from a
// program that reads all three and little else, as every variant declares
// them alike.
TEST_F(GpuLayout, ViewportProgramBindings) {
  const ShaderFeatures f{.ops = 1u << static_cast<uint32_t>(Op::Prim) | 1u << static_cast<uint32_t>(Op::Field) |
                                1u << static_cast<uint32_t>(Op::Conform) | CONFORM_MAP,
                         .shapes = 1,
                         .fields = ShaderFeatures::all().fields,
                         .csg = CSG_UNION,
                         .stack = STACK_SIZE,
                         .view = VIEW_PBR};
  auto built = gl::build_program(
      {{GL_VERTEX_SHADER, viewport_vertex_source()}, {GL_FRAGMENT_SHADER, viewport_fragment_source(f)}}, "layout test");
  ASSERT_TRUE(built.ok()) << built.error();
  const GLuint id = built->id();
  const std::pair<const char*, GLint> views[] = {{"code_texels", 8}, {"field_texels", 9}, {"map_texels", 13}};
  for (const auto& [name, expected] : views) {
    const GLint location = glGetUniformLocation(id, name);
    ASSERT_NE(location, -1) << name << " is not read";
    GLint unit = -1;
    glGetUniformiv(id, location, &unit);
    EXPECT_EQ(unit, expected) << name;
  }
  const GLuint block = glGetProgramResourceIndex(id, GL_UNIFORM_BLOCK, "Uniforms");
  ASSERT_NE(block, GL_INVALID_INDEX);
  const GLenum props[] = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE};
  GLint values[2] = {-1, -1};
  glGetProgramResourceiv(id, GL_UNIFORM_BLOCK, block, 2, props, 2, nullptr, values);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 288);
}

}  // namespace
}  // namespace kvx::test::gpu_layout
