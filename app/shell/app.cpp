// Start-up of the application state, without a window.
#include <stdlib.h>

#include <stdexcept>
#include <string_view>

#include "ir/compile.h"
#include "scene/equality.h"
#include "scene/factories.h"
#include "settings/notation.h"
#include "shell/demo_scenes.h"
#include "shell/app.h"
#include "updater/install.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// An environment variable as UTF-8 text; a value that is not UTF-8 counts as unset.
std::optional<std::string> env_text(const char* name) {
  const char* v = ::getenv(name);
  if (!v || !notation::valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

App App::create(AppStart start) {
  App app;
  if (start.clock) app.clock = std::move(start.clock);
  app.dialogs = std::move(start.dialogs);
  app.settings = load_settings(start.store);  // a failing read is never reported
  // What an update replaces is the program as it is now: another window may
  // replace the file later.
  app.updater.config.install_target = running_program();
  if (const char* shot = ::getenv("KVX_SCREENSHOT")) app.screenshot_path = fs::path(shot);
  app.show_news = env_text("KVX_SHOW_SPLASH") == "1" || (!app.screenshot_path && app.settings.show_welcome);
  app.document = default_scene();
  app.last_autosave_check = app.now();

  // The start program is that of an empty document; the final step compiles the
  // real one.
  auto empty = compile_document(Document{});
  if (!empty.ok()) throw std::runtime_error("empty program");
  app.program = std::make_shared<const Program>(std::move(empty.value()));
  app.gpu_code = std::make_shared<const std::vector<Instr>>();
  app.gpu_fields = std::make_shared<const std::vector<float>>();
  app.gpu_decals = std::make_shared<const std::vector<DecalGpu>>();
  app.gpu_decal_pixels = std::make_shared<const std::vector<uint32_t>>();

  app.history.clear(app.document);
  app.saved_document = clone_document(app.document);
  keep_left_autosave(app);

  if (start.command_line_file) {
    // Opened as File → Open would, so a path that cannot be opened (a missing
    // file too) says why on the status line. Made absolute first: a relative
    // path means the folder the program was started in, and the recent list
    // must find it again from anywhere.
    std::error_code ec;
    fs::path path = fs::absolute(*start.command_line_file, ec);
    if (ec) path = *start.command_line_file;
    app.open_document(path);
    // A project that does not exist yet: the first save offers its name.
    if (!app.project_path && fs::symlink_status(path, ec).type() == fs::file_type::not_found) app.proposed_path = path;
  }

  if (app.screenshot_path) {
    if (auto choice = chosen_demo_scene(env_text)) {
      app.document = build_demo_scene(*choice);
      app.history.clear(app.document);
      app.saved_document = clone_document(app.document);
    }
    // A screenshot run starts from the default settings (nothing of it is saved).
    Settings s;
    s.shadows = env_text("KVX_SHADOWS") != "0";
    s.ao = env_text("KVX_AO") != "0";
    app.settings = std::move(s);
    if (auto scene = framed_demo_scene(env_text)) {
      frame_demo_scene(app, *scene);
    } else {
      const Node* first = app.document.nodes.empty() ? nullptr : &app.document.nodes.front();
      const auto* kids = first ? first->children() : nullptr;
      app.selection = kids && !kids->empty() ? std::optional<NodeId>(kids->front().id) : std::nullopt;
    }
  }

  sync_program(app);
  return app;
}

}  // namespace kvx
