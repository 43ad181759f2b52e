/*
 * Thin wrappers over OpenGL 4.3 objects. The delete_* functions release names; a Buffer's name,
 * for example, is a Name<delete_buffer>. Allocations that can fail return a Result whose message
 * carries the GL error. The buffer helpers bind the copy targets and unbind them afterwards, while
 * create_render_target and measure_loop_iterations rebind what was bound before. StateGuard does
 * the same for a whole block of drawing by capturing a set of states on construction and restoring
 * them on destruction. measure_loop_iterations runs a compute shader to find how many loop
 * iterations a shader really completes; every call needs a current context.
 */
#include "viewport/gl.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace kvx::gl {

// Each deleter takes the id by value and hands glDelete* a pointer to that single name.
void delete_buffer(GLuint id) { glDeleteBuffers(1, &id); }
void delete_program(GLuint id) { glDeleteProgram(id); }
void delete_vertex_array(GLuint id) { glDeleteVertexArrays(1, &id); }
void delete_texture(GLuint id) { glDeleteTextures(1, &id); }
void delete_framebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }

namespace {

// Id 0 and a null label are skipped; a length of -1 means the label is null-terminated.
void label_object(GLenum kind, GLuint id, const char* label) {
  if (label && id) glObjectLabel(kind, id, -1, label);
}

const char* stage_name(GLenum stage) {
  switch (stage) {
    case GL_VERTEX_SHADER:
      return "vertex";
    case GL_FRAGMENT_SHADER:
      return "fragment";
    case GL_COMPUTE_SHADER:
      return "compute";
    default:
      return "shader";
  }
}

// The compiler's log of a shader, or the linker's of a program.
std::string info_log(GLuint id, bool is_program) {
  GLint n = 0;
  is_program ? glGetProgramiv(id, GL_INFO_LOG_LENGTH, &n) : glGetShaderiv(id, GL_INFO_LOG_LENGTH, &n);
  // The reported length includes the terminating null; a zero or negative length gives an empty
  // log, and trailing nulls and newlines are trimmed off before the log goes into a message.
  std::string log(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) is_program ? glGetProgramInfoLog(id, n, nullptr, log.data()) : glGetShaderInfoLog(id, n, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

}  // namespace

Result<Buffer> create_buffer(const char* label, uint64_t bytes) {
  // GLsizeiptr is signed, so larger sizes are refused before any GL object is made.
  if (bytes > static_cast<uint64_t>(std::numeric_limits<GLsizeiptr>::max()))
    return err(fmt::format("buffer \"{}\" of {} bytes is too large", label, bytes));
  // Drains earlier errors so the check after glBufferData reports only this allocation.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint id = 0;
  glGenBuffers(1, &id);
  // b owns the name before allocating, so the error return also leaves the name with its owner.
  Buffer b{Name<delete_buffer>(id), bytes};
  // Uses the copy-write target, which leaves the array and element bindings untouched, and sets it
  // back to 0 afterwards.
  glBindBuffer(GL_COPY_WRITE_BUFFER, id);
  // A null pointer allocates uninitialised storage of the requested size.
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  if (GLenum e = glGetError(); e != GL_NO_ERROR)
    return err(fmt::format("cannot allocate buffer \"{}\" of {} bytes (GL error 0x{:x})", label, bytes, e));
  label_object(GL_BUFFER, id, label);
  return b;
}

void write_buffer(const Buffer& b, const void* data, uint64_t bytes) {
  if (bytes == 0 || !b.name) return;
  // Writes start at offset 0 and are clipped to the buffer: 100 bytes into a 64-byte buffer write
  // the first 64.
  if (bytes > b.bytes) bytes = b.bytes;
  glBindBuffer(GL_COPY_WRITE_BUFFER, b.name.id());
  glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void read_buffer(const Buffer& b, void* out, uint64_t bytes) {
  if (bytes == 0 || !b.name) return;
  if (bytes > b.bytes) bytes = b.bytes;
  // Makes earlier shader writes, such as those of a compute dispatch, visible to the readback
  // below.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  glBindBuffer(GL_COPY_READ_BUFFER, b.name.id());
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(bytes), out);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
}

Result<Program> build_program(const std::vector<ShaderSource>& stages, const char* label) {
  Program program(glCreateProgram());
  // Collects every shader created so far, so cleanup can detach and delete them on any exit.
  std::vector<GLuint> shaders;
  auto cleanup = [&] {
    for (GLuint s : shaders) {
      glDetachShader(program.id(), s);
      glDeleteShader(s);
    }
  };
  for (const ShaderSource& st : stages) {
    GLuint s = glCreateShader(st.stage);
    shaders.push_back(s);
    const char* text = st.text.c_str();
    const GLint len = static_cast<GLint>(st.text.size());
    glShaderSource(s, 1, &text, &len);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    // The log is read before cleanup deletes the shader; stages after the failing one are never
    // created.
    if (!ok) {
      std::string log = info_log(s, false);
      cleanup();
      return err(fmt::format("the {} shader does not compile: {}", stage_name(st.stage), log));
    }
    glAttachShader(program.id(), s);
  }
  glLinkProgram(program.id());
  GLint linked = GL_FALSE;
  glGetProgramiv(program.id(), GL_LINK_STATUS, &linked);
  // The shaders are released whether or not the link succeeded; the link log is read afterwards
  // from the program itself.
  cleanup();
  if (!linked) return err(fmt::format("the shader program does not link: {}", info_log(program.id(), true)));
  label_object(GL_PROGRAM, program.id(), label);
  return program;
}

VertexArray create_vertex_array() {
  GLuint id = 0;
  glGenVertexArrays(1, &id);
  return VertexArray(id);
}

Texture create_buffer_texture(const char* label) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_BUFFER, id);  // a name becomes a texture at its first binding
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  label_object(GL_TEXTURE, id, label);
  return Texture(id);
}

void attach_buffer(const Texture& t, GLenum format, uint64_t texel_bytes, const Buffer& b) {
  // Caps the range at the largest buffer texture the driver allows, then rounds down to whole
  // texels: 100 bytes of 16-byte texels attach 96.
  const uint64_t bytes = std::min(b.bytes, max_texture_buffer_texels() * texel_bytes);
  glBindTexture(GL_TEXTURE_BUFFER, t.id());
  glTexBufferRange(GL_TEXTURE_BUFFER, format, b.name.id(), 0, static_cast<GLsizeiptr>(bytes - bytes % texel_bytes));
  glBindTexture(GL_TEXTURE_BUFFER, 0);
}

Result<RenderTarget> create_render_target(int width, int height, const char* label) {
  RenderTarget t;
  t.width = width;
  t.height = height;
  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  t.color = Texture(tex);
  GLint previous_texture = 0, previous_fbo = 0;
  // The previous 2D texture and draw framebuffer are saved and bound again, so the caller's
  // bindings survive.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_fbo);
  // Drains earlier errors so the check below covers only this creation.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_2D, tex);
  // Immutable storage with a single RGBA8 level.
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
  glGenFramebuffers(1, &fbo);
  t.framebuffer = Framebuffer(fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  // The status is read while the new framebuffer is bound, then the previous binding is restored
  // before any error is reported.
  const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_fbo));
  if (GLenum e = glGetError(); e != GL_NO_ERROR || status != GL_FRAMEBUFFER_COMPLETE)
    return err(fmt::format("cannot make the {} × {} picture \"{}\" (GL error 0x{:x}, status 0x{:x})", width, height,
                           label, e, status));
  // Only the colour texture gets the label.
  label_object(GL_TEXTURE, tex, label);
  return t;
}

uint64_t max_texture_buffer_texels() {
  GLint n = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &n);
  return n > 0 ? static_cast<uint64_t>(n) : 65536;  // the least GL 4.3 guarantees
}

uint64_t max_storage_block_bytes() {
  GLint64 n = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &n);
  return n > 0 ? static_cast<uint64_t>(n) : uint64_t{1} << 24;  // the least GL 4.3 guarantees
}

uint64_t measure_loop_iterations() {
  // 2^24 = 16,777,216 iterations are requested.
  constexpr GLuint asked = 1u << 24;
  auto program = build_program({{GL_COMPUTE_SHADER,
                                 "#version 430 core\n"
                                 "layout(local_size_x = 1) in;\n"
                                 "layout(std430, binding = 0) buffer Count { uint n; } count;\n"
                                 "uniform uint asked;\n"
                                 "void main() {\n"
                                 "  uint n = 0u;\n"
                                 "  for (uint i = 0u; i < asked; ++i) n += 1u;\n"
                                 "  count.n = n;\n"
                                 "}\n"}},
                               "kestrova loop limit");
  auto counted = create_buffer("kestrova loop count", 16);
  // If the program or the counter buffer cannot be made, no limit is reported.
  if (!program || !counted) return NO_LOOP_LIMIT;
  GLint previous_program = 0, previous_buffer = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous_program);
  // The current program and storage binding 0 are saved and restored after the dispatch.
  glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 0, &previous_buffer);
  const uint32_t zero = 0;
  // Zeroing first means a dispatch that never writes reads back 0.
  write_buffer(*counted, &zero, sizeof zero);
  glUseProgram(program->id());
  glUniform1ui(glGetUniformLocation(program->id(), "asked"), asked);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, counted->name.id());
  glDispatchCompute(1, 1, 1);
  uint32_t n = 0;
  read_buffer(*counted, &n, sizeof n);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLuint>(previous_buffer));
  glUseProgram(static_cast<GLuint>(previous_program));
  // A count of 0 or the full count means no limit was found; any other count is the limit, so a
  // driver that stops at 65,536 iterations gives 65,536.
  return n == 0 || n >= asked ? NO_LOOP_LIMIT : n;
}

StateGuard::StateGuard() {
  glGetIntegerv(GL_VIEWPORT, viewport_);
  glGetIntegerv(GL_SCISSOR_BOX, scissor_);
  scissor_on_ = glIsEnabled(GL_SCISSOR_TEST);
  blend_on_ = glIsEnabled(GL_BLEND);
  depth_on_ = glIsEnabled(GL_DEPTH_TEST);
  cull_on_ = glIsEnabled(GL_CULL_FACE);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array_);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture_);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer_);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer_);
}

// Restores only the states captured in the constructor; others, such as the blend function or
// texture bindings, are left as they are.
StateGuard::~StateGuard() {
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glScissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
  auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
  set(GL_SCISSOR_TEST, scissor_on_);
  set(GL_BLEND, blend_on_);
  set(GL_DEPTH_TEST, depth_on_);
  set(GL_CULL_FACE, cull_on_);
  glUseProgram(static_cast<GLuint>(program_));
  glBindVertexArray(static_cast<GLuint>(vertex_array_));
  glActiveTexture(static_cast<GLenum>(active_texture_));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_framebuffer_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer_));
}

}  // namespace kvx::gl
