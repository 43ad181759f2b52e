#pragma once
// Our thin layer over OpenGL 4.3: owned buffers, programs and vertex arrays
// that release their names, program building with the compiler's log, and the
// part of the GL state the interface renderer expects back after a paint
// callback. Everything needs a current GL context.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <epoxy/gl.h>

#include "base/result.h"

namespace kvx::gl {

// A GL name that is deleted with its owner. Move-only.
template <void (*Delete)(GLuint)>
class Name {
 public:
  Name() = default;
  explicit Name(GLuint id) : id_(id) {}
  Name(Name&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  Name& operator=(Name&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  ~Name() { reset(); }
  GLuint id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void reset() {
    if (id_) Delete(id_);
    id_ = 0;
  }

 private:
  GLuint id_ = 0;
};

void delete_buffer(GLuint id);
void delete_program(GLuint id);
void delete_vertex_array(GLuint id);
void delete_texture(GLuint id);
void delete_framebuffer(GLuint id);

// A buffer of fixed size, unmapped, written through glBufferSubData.
struct Buffer {
  Name<delete_buffer> name;
  uint64_t bytes = 0;
};
// A buffer of `bytes` bytes with a debug label; fails when GL cannot allocate it.
Result<Buffer> create_buffer(const char* label, uint64_t bytes);
// Writes `bytes` bytes at offset 0 (nothing for 0 bytes).
void write_buffer(const Buffer& b, const void* data, uint64_t bytes);
// Reads `bytes` bytes from offset 0, after the shaders' writes to it.
void read_buffer(const Buffer& b, void* out, uint64_t bytes);

using Program = Name<delete_program>;
using VertexArray = Name<delete_vertex_array>;
using Texture = Name<delete_texture>;
using Framebuffer = Name<delete_framebuffer>;

// An offscreen RGBA8 picture to draw into and copy from.
struct RenderTarget {
  Texture color;
  Framebuffer framebuffer;
  int width = 0, height = 0;
};
Result<RenderTarget> create_render_target(int width, int height, const char* label);

// A buffer texture: a shader's texelFetch view of a buffer's bytes.
Texture create_buffer_texture(const char* label);
// Points the texture at the buffer's first bytes in `format` (GL_RGBA32UI,
// GL_R32F …, of `texel_bytes` each), no more texels than GL allows.
void attach_buffer(const Texture& t, GLenum format, uint64_t texel_bytes, const Buffer& b);

struct ShaderSource {
  GLenum stage = GL_FRAGMENT_SHADER;  // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER
  std::string text;
};
// Compiles and links; on failure the message names the stage and holds the log.
Result<Program> build_program(const std::vector<ShaderSource>& stages, const char* label);

VertexArray create_vertex_array();

// The largest storage block a shader may address, in bytes.
uint64_t max_storage_block_bytes();
// The most texels a buffer texture may hold.
uint64_t max_texture_buffer_texels();
// How many iterations the loops of one shader invocation may run in all
// before the driver ends them (llvmpipe: 65,535, one count over every loop
// the invocation runs, nested or not), measured by a compute shader whose
// loop asks for 2^24; NO_LOOP_LIMIT when that loop ran to its end or could
// not be measured.
constexpr uint64_t NO_LOOP_LIMIT = UINT64_MAX;
uint64_t measure_loop_iterations();

// Saves what a paint callback changes and restores it when it goes out of
// scope: viewport, scissor box and test, blending, depth test, face culling,
// program, vertex array, the active texture unit and the framebuffers.
class StateGuard {
 public:
  StateGuard();
  ~StateGuard();
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

 private:
  GLint viewport_[4]{}, scissor_[4]{};
  GLboolean scissor_on_ = GL_FALSE, blend_on_ = GL_FALSE, depth_on_ = GL_FALSE, cull_on_ = GL_FALSE;
  GLint program_ = 0, vertex_array_ = 0, active_texture_ = GL_TEXTURE0;
  GLint draw_framebuffer_ = 0, read_framebuffer_ = 0;
};

}  // namespace kvx::gl
