#pragma once
// An OpenGL 4.3 core context on a hidden window, for GL tests and benchmarks
// run under a virtual display. One per process, made current on first use.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>

namespace kvx::test {

class GlContext {
 public:
  // The process's context, or null (with the reason in error()) when no
  // display or no OpenGL 4.3 is available.
  static GlContext* get() {
    static GlContext ctx;
    return ctx.window_ ? &ctx : nullptr;
  }
  static const std::string& error() { return error_text(); }

  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

 private:
  GLFWwindow* window_ = nullptr;

  static std::string& error_text() {
    static std::string e;
    return e;
  }

  GlContext() {
    glfwSetErrorCallback([](int, const char* text) { error_text() = text ? text : "GLFW error"; });
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window_ = glfwCreateWindow(64, 64, "kestrova gl test", nullptr, nullptr);
    if (!window_) return;
    glfwMakeContextCurrent(window_);
    if (epoxy_gl_version() < 43) {
      error_text() = "OpenGL 4.3 is not available";
      glfwDestroyWindow(window_);
      window_ = nullptr;
    }
  }
  ~GlContext() {
    if (window_) glfwDestroyWindow(window_);
    glfwTerminate();
  }
};

// An offscreen RGBA8 colour target of the given size, bound while it lives.
class OffscreenTarget {
 public:
  OffscreenTarget(int w, int h) : w_(w), h_(h) {
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_);
  }
  ~OffscreenTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &rb_);
  }
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  GLuint fbo_ = 0, rb_ = 0;
};

}  // namespace kvx::test
