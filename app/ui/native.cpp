// The GLFW + OpenGL side of the interface: the only file that talks to the
// window system and to GL directly (besides the viewport's paint code).
#include "ui/native.h"

#include <epoxy/gl.h>
// GLFW after epoxy: epoxy supplies the GL declarations.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>

#include "base/channel.h"
#include "settings/settings.h"
#include "ui/frame_schedule.h"
#include "ui/input.h"

namespace kvx::ui {

namespace {

static_assert(static_cast<int>(Key::A) == GLFW_KEY_A && static_cast<int>(Key::Escape) == GLFW_KEY_ESCAPE &&
              static_cast<int>(Key::Delete) == GLFW_KEY_DELETE && static_cast<int>(Key::Home) == GLFW_KEY_HOME &&
              static_cast<int>(Key::Keypad0) == GLFW_KEY_KP_0 && static_cast<int>(Key::F12) == GLFW_KEY_F12 &&
              static_cast<int>(Key::RightSuper) == GLFW_KEY_RIGHT_SUPER && GLFW_KEY_LAST < KEY_CODE_LIMIT);

std::string g_glfw_error;  // the last message of GLFW's error callback

// Events gathered by the GLFW callbacks between two frames.
struct WindowEvents {
  InputQueue input;  // also what earlier frames could not take yet
  bool any = false;  // something arrived since the last frame
  float points_per_coordinate = 1.0f;  // window coordinates to points
  float pointer_x = NO_POINTER, pointer_y = NO_POINTER;  // the last position reported, in points
};

WindowEvents& events_of(GLFWwindow* w) { return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(w)); }

Modifiers mods_from(int m) {
  return Modifiers{(m & GLFW_MOD_CONTROL) != 0, (m & GLFW_MOD_SHIFT) != 0, (m & GLFW_MOD_ALT) != 0,
                   (m & GLFW_MOD_SUPER) != 0};
}

// Keys, characters, the pointer's moves, buttons and wheel, dropped files and
// the close request wait in the queue, in the order they happened (shortcuts
// see keys first; a frame takes what it can show).
void install_callbacks(GLFWwindow* w) {
  glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int mods) {
    if (key < 0 || key >= KEY_CODE_LIMIT) return;
    auto& ev = events_of(win);
    ev.input.push_key(key, action != GLFW_RELEASE, action == GLFW_REPEAT, mods_from(mods));
    ev.any = true;
  });
  glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int c) {
    auto& ev = events_of(win);
    ev.input.push_char(c);
    ev.any = true;
  });
  glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
    auto& ev = events_of(win);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i)
      if (paths[i]) files.emplace_back(paths[i]);
    ev.input.push_dropped_files(std::move(files));
    ev.any = true;
  });
  glfwSetWindowCloseCallback(w, [](GLFWwindow* win) {
    // The application decides in the frame that takes the request; the shell
    // closes afterwards unless that frame cancels.
    glfwSetWindowShouldClose(win, GLFW_FALSE);
    auto& ev = events_of(win);
    ev.input.push_close_request();
    ev.any = true;
  });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int b, int a, int m) {
    auto& ev = events_of(win);
    // The position the events reported last: asking the window system now
    // would give where the pointer is after everything still queued.
    ev.input.push_pointer_button(b, a == GLFW_PRESS, ev.pointer_x, ev.pointer_y, mods_from(m), Clock::now());
    ev.any = true;
  });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double x, double y) {
    auto& ev = events_of(win);
    ev.input.push_pointer_wheel(static_cast<float>(y), static_cast<float>(x));
    ev.any = true;
  });
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
    auto& ev = events_of(win);
    ev.pointer_x = static_cast<float>(x) / ev.points_per_coordinate;
    ev.pointer_y = static_cast<float>(y) / ev.points_per_coordinate;
    ev.input.push_pointer_move(ev.pointer_x, ev.pointer_y);
    ev.any = true;
  });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
    ImGui_ImplGlfw_CursorEnterCallback(win, entered);
    auto& ev = events_of(win);
    if (!entered) {
      ev.pointer_x = ev.pointer_y = NO_POINTER;
      ev.input.push_pointer_move(NO_POINTER, NO_POINTER);
    }
    ev.any = true;
  });
  glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
    ImGui_ImplGlfw_WindowFocusCallback(win, focused);
    events_of(win).any = true;
  });
  glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int, int) { events_of(win).any = true; });
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { events_of(win).any = true; });
}

// The back buffer as an RGBA picture, rows from the top.
Image capture_back_buffer(int w, int h) {
  Image img;
  if (w <= 0 || h <= 0) return img;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  const size_t row = static_cast<size_t>(w) * 4u;
  std::vector<uint8_t> raw(row * static_cast<size_t>(h));
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  img.rgba.resize(raw.size());
  for (int y = 0; y < h; ++y)
    std::copy_n(raw.data() + row * static_cast<size_t>(h - 1 - y), row, img.rgba.data() + row * static_cast<size_t>(y));
  return img;
}

// GUI textures as GL textures: RGBA8 holding the sRGB bytes as they are (the
// interface is drawn without sRGB conversion), linear filtering, clamped
// edges, no mip-maps. The id is the GL texture name, as the OpenGL3 backend
// expects.
TextureService gl_texture_service() {
  TextureService s;
  s.upload = [](const Image& img) -> void* {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint t = 0;
    glGenTextures(1, &t);
    if (t == 0) return nullptr;
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(img.width), static_cast<GLsizei>(img.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return reinterpret_cast<void*>(static_cast<uintptr_t>(t));
  };
  s.release = [](void* id) {
    GLuint t = static_cast<GLuint>(reinterpret_cast<uintptr_t>(id));
    glDeleteTextures(1, &t);
  };
  return s;
}

constexpr const char* GUI_MEMORY_KEY = "imgui";
constexpr const char* PANEL_MEMORY_KEY = "panels";

// Owns the window, the GL context and the Dear ImGui context, and undoes them
// in reverse order whatever happens.
struct Session {
  GLFWwindow* window = nullptr;
  bool glfw = false, imgui = false, imgui_glfw = false, imgui_gl = false;
  WindowEvents events;

  ~Session() {
    channel_wake.store(nullptr);
    if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_glfw) ImGui_ImplGlfw_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (window) glfwDestroyWindow(window);
    if (glfw) glfwTerminate();
  }
};

// Raised by a background job's message (any thread); the loop then runs a frame.
std::atomic<bool> g_job_message{false};

void wake_for_job_message() {
  g_job_message.store(true);
  glfwPostEmptyEvent();
}

void save_all(Application& app, KeyValueStore& store, const PanelMemory& panels) {
  app.save(store);
  if (app.persist_gui_memory()) {
    size_t n = 0;
    const char* ini = ImGui::SaveIniSettingsToMemory(&n);
    store.set(GUI_MEMORY_KEY, std::string(ini ? ini : "", n));
    store.set(PANEL_MEMORY_KEY, panel_memory_text(panels));
  }
  (void)store.flush();  // a failed write is retried at the next save
}

}  // namespace

Status run_native(const NativeOptions& options, std::vector<std::string> args, const AppCreator& create) {
  Session s;
  glfwSetErrorCallback([](int, const char* text) { g_glfw_error = text ? text : "unknown GLFW error"; });
  if (!glfwInit()) return err("cannot connect to a display: " + g_glfw_error);
  s.glfw = true;
  channel_wake.store(wake_for_job_message);

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  // The window is opaque on screen; an alpha channel would only make captures
  // look translucent.
  glfwWindowHint(GLFW_ALPHA_BITS, 0);
  // The application id is the window's class on X11 (desktop files and window
  // rules match it); other platforms ignore the hints.
  if (!options.app_id.empty()) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  }
  s.window = glfwCreateWindow(static_cast<int>(options.inner_size.x), static_cast<int>(options.inner_size.y),
                              options.title.c_str(), nullptr, nullptr);
  if (!s.window) return err("cannot open a window with an OpenGL 4.3 core context: " + g_glfw_error);
  glfwSetWindowUserPointer(s.window, &s.events);

  // Where window coordinates are pixels (X11), the window was created scaled
  // to the monitor; sizes given in points are scaled the same way.
  float xscale = 1, yscale = 1;
  glfwGetWindowContentScale(s.window, &xscale, &yscale);
  const float ppp = std::clamp(xscale, 1.0f, 4.0f);
  int win_w = 0, win_h = 0, fb_w = 0, fb_h = 0;
  glfwGetWindowSize(s.window, &win_w, &win_h);
  glfwGetFramebufferSize(s.window, &fb_w, &fb_h);
  const float coord_scale = (win_w > 0 && fb_w == win_w) ? ppp : 1.0f;
  s.events.points_per_coordinate = coord_scale;
  if (options.min_inner_size.x > 0 || options.min_inner_size.y > 0)
    glfwSetWindowSizeLimits(s.window, static_cast<int>(std::lround(options.min_inner_size.x * coord_scale)),
                            static_cast<int>(std::lround(options.min_inner_size.y * coord_scale)), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
  if (options.icon && options.icon->width > 0) {
    GLFWimage icon{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                   const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(s.window, 1, &icon);
  }
  glfwMakeContextCurrent(s.window);
  glfwSwapInterval(1);
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 43) {
    int v = epoxy_gl_version();
    return err("OpenGL 4.3 is required, this system offers " + std::to_string(v / 10) + "." + std::to_string(v % 10));
  }

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  s.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the window memory lives in the key-value store
  io.LogFilename = nullptr;
  s.imgui_glfw = ImGui_ImplGlfw_InitForOpenGL(s.window, true);
  s.imgui_gl = ImGui_ImplOpenGL3_Init("#version 430 core");
  if (!s.imgui_glfw || !s.imgui_gl) return err("cannot set up the interface renderer");
  install_callbacks(s.window);  // after the backend: keys and characters go through our queue
  set_key_map(io);

  // The store: the given file, else the user's; in memory when neither is known.
  std::optional<std::filesystem::path> store_file = options.store_file;
  if (!store_file && !options.memory_store) store_file = default_store_file();
  KeyValueStore store = store_file ? KeyValueStore::open(*store_file) : KeyValueStore();
  PanelMemory panels;
  if (auto ini = store.get(GUI_MEMORY_KEY)) ImGui::LoadIniSettingsFromMemory(ini->data(), ini->size());
  if (auto p = store.get(PANEL_MEMORY_KEY)) read_panel_memory_text(*p, panels);

  GpuState gpu;
  gpu.renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  gpu.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  gpu.target_is_srgb = false;  // GL_FRAMEBUFFER_SRGB stays off: shaders write gamma-encoded colour

  FontDefinitions fonts = default_font_definitions();
  const TextureService textures = gl_texture_service();

  CreationContext ctx{ImGui::GetCurrentContext(), &store, &gpu, &fonts, std::move(args)};
  auto created = create(ctx);
  if (!created) return err(created.error());
  std::unique_ptr<Application> app = std::move(created.value());
  add_fonts(*io.Fonts, fonts, ppp);
  io.FontGlobalScale = 1.0f / ppp;

  using namespace std::chrono;
  FrameSchedule schedule(Clock::now(), std::max<Clock::duration>(app->auto_save_interval(), seconds(1)));
  std::unique_ptr<FILE, int (*)(FILE*)> idle_log(nullptr, &std::fclose);
  if (options.idle_log) idle_log.reset(std::fopen(options.idle_log->c_str(), "a"));
  uint64_t frames_drawn = 0, idle_noted = 0;

  while (true) {
    const auto now = Clock::now();
    if (g_job_message.exchange(false)) schedule.repaint();
    if (schedule.frame_due(now)) {
      glfwPollEvents();
    } else {
      // The idle line is written only once nothing more is queued: a test that
      // sees it knows its input has been handled and drawn.
      const bool note_idle = idle_log && frames_drawn != idle_noted;
      if (note_idle) glfwPollEvents();
      if (!s.events.any) {
        if (note_idle) {
          std::fprintf(idle_log.get(), "idle %llu\n", static_cast<unsigned long long>(frames_drawn));
          std::fflush(idle_log.get());
          idle_noted = frames_drawn;
        }
        glfwWaitEventsTimeout(duration<double>(schedule.idle_wait(now)).count());
      }
    }
    if (s.events.any) schedule.input_arrived();
    s.events.any = false;
    if (g_job_message.exchange(false)) schedule.repaint();
    if (!schedule.frame_due(Clock::now())) {
      if (schedule.save_due(Clock::now())) {
        save_all(*app, store, panels);
        schedule.saved(Clock::now());
      }
      continue;
    }
    schedule.frame_begins();

    Frame frame;
    frame.now = Clock::now();
    frame.input = std::move(s.events.input);
    s.events.input = InputQueue{};
    frame.take_window_event();
    frame.panels = &panels;
    frame.resources = &gpu.resources;
    frame.textures = &textures;

    ImGui_ImplOpenGL3_NewFrame();
    // The backend reads the pointer as it is now; the frame shows it as the
    // events it takes left it, so the pointer state is kept across the call.
    const ImVec2 pointer = io.MousePos;
    bool buttons[POINTER_BUTTONS];
    std::copy_n(io.MouseDown, POINTER_BUTTONS, buttons);
    ImGui_ImplGlfw_NewFrame();
    io.MousePos = pointer;
    std::copy_n(buttons, POINTER_BUTTONS, io.MouseDown);
    if (ppp != 1.0f && io.DisplayFramebufferScale.x == 1.0f) {
      // X11 sizes windows in pixels: lay out in points and render at full density.
      io.DisplaySize = ImVec2(io.DisplaySize.x / ppp, io.DisplaySize.y / ppp);
      io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    }
    frame.frame_seconds = io.DeltaTime;

    app->update(frame);
    frame.end_gui();
    frame.prepare_paint_callbacks();

    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(s.window, &fbw, &fbh);
    glViewport(0, 0, fbw, fbh);
    glDisable(GL_SCISSOR_TEST);
    ImVec4 c = app->clear_color();
    glClearColor(c.x, c.y, c.z, c.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!frame.requests.screenshots.empty()) {
      Image shot = capture_back_buffer(fbw, fbh);
      for (auto& cb : frame.requests.screenshots) cb(shot);
    }
    glfwSwapBuffers(s.window);
    ++frames_drawn;

    // What this frame could not take waits for the next one, which comes at
    // once; the modifiers and the clicks' times carry over with it.
    for (InputEvent& e : s.events.input.events) frame.input.events.push_back(std::move(e));
    s.events.input = std::move(frame.input);

    const ShellRequests& rq = frame.requests;
    if (rq.title) glfwSetWindowTitle(s.window, rq.title->c_str());
    if (frame.close_requested && !rq.cancel_close) glfwSetWindowShouldClose(s.window, GLFW_TRUE);
    if (rq.close) glfwSetWindowShouldClose(s.window, GLFW_TRUE);
    schedule.frame_ended(rq, !s.events.input.empty(), Clock::now());
    if (glfwWindowShouldClose(s.window)) break;
    if (schedule.save_due(Clock::now())) {
      save_all(*app, store, panels);
      schedule.saved(Clock::now());
    }
  }
  save_all(*app, store, panels);
  app.reset();  // the application joins its threads here, while GL still exists
  return {};
}

}  // namespace kvx::ui
