#pragma once
// GL tests share one hidden-window context; these tests run only under a
// display (label gl), so a missing context is a failure, not a skip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ir/program.h"
#include "support/gl_context.h"
#include "viewport/gl.h"
#include "viewport/shader.h"
#include "viewport/uniforms.h"

namespace kvx::test {

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GlContext::get(), nullptr) << "no OpenGL 4.3 context: " << GlContext::error();
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

// A compute program: the interpreter prelude for the features, then `body`.
inline gl::Program compute_program(const ShaderFeatures& f, const std::string& body) {
  auto built = gl::build_program({{GL_COMPUTE_SHADER, interpreter_source(f) + body}}, "test compute");
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
  return built.ok() ? std::move(built.value()) : gl::Program{};
}

// A buffer holding `bytes` bytes of data (at least 16).
inline gl::Buffer data_buffer(const void* data, size_t bytes) {
  auto b = gl::create_buffer("test data", bytes < 16 ? 16 : bytes);
  EXPECT_TRUE(b.ok());
  if (!b.ok()) return {};
  gl::write_buffer(*b, data, bytes);
  return std::move(b.value());
}

template <class T>
std::vector<T> read_buffer(const gl::Buffer& b, size_t count) {
  std::vector<T> out(count);
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  glBindBuffer(GL_COPY_READ_BUFFER, b.name.id());
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(T)), out.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return out;
}

// A program's code and fields as the viewport binds them (texel views on
// units 8, 9 and 13) and a uniform block whose instruction count is the code's.
struct BoundProgram {
  gl::Buffer code, fields, uniforms;
  gl::Texture code_texels, field_texels, map_texels;

  explicit BoundProgram(const Program& p) {
    const std::vector<Instr> shader_code = shader_layout(p.code.data(), p.code.size());
    code = data_buffer(shader_code.data(), shader_code.size() * sizeof(Instr));
    fields = data_buffer(p.fields.data(), p.fields.size() * sizeof(float));
    code_texels = gl::create_buffer_texture("test code texels");
    field_texels = gl::create_buffer_texture("test field texels");
    map_texels = gl::create_buffer_texture("test map texels");
    gl::attach_buffer(code_texels, GL_RGBA32UI, 16, code);
    gl::attach_buffer(field_texels, GL_R32F, 4, fields);
    gl::attach_buffer(map_texels, GL_RGBA32F, 16, fields);
    Uniforms u;
    u.sel.z = static_cast<uint32_t>(p.code.size());
    uniforms = data_buffer(&u, sizeof u);
  }
  void bind() const {
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniforms.name.id());
    glActiveTexture(GL_TEXTURE8);
    glBindTexture(GL_TEXTURE_BUFFER, code_texels.id());
    glActiveTexture(GL_TEXTURE9);
    glBindTexture(GL_TEXTURE_BUFFER, field_texels.id());
    glActiveTexture(GL_TEXTURE13);
    glBindTexture(GL_TEXTURE_BUFFER, map_texels.id());
    glActiveTexture(GL_TEXTURE0);
  }
};

}  // namespace kvx::test
