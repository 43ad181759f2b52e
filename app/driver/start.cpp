// App::new with the shell's creation context, and create_app.
#include <stdlib.h>

#include <exception>

#include "driver/driver.h"
#include "panels/part_thumbnails.h"
#include "platform/platform.h"
#include "ui/style.h"
#include "updater/updater.h"
#include "viewport/viewport.h"

namespace kvx {

namespace fs = std::filesystem;

std::optional<ui::FontData> symbol_font() {
  if (const char* windir = ::getenv("WINDIR"))
    return ui::read_font("segoe-ui-symbol", fs::path(windir) / "Fonts" / "seguisym.ttf");
  // Symbols the interface draws: arrows, ticks, gear, eye, lock, triangles.
  static const char32_t needs[] = {U'\u2192', U'\u2714', U'\u2699', U'\u25B6', U'\u2716'};
  auto file = ui::find_font_file("Segoe UI Symbol", needs);
  if (!file) return std::nullopt;
  return ui::read_font("segoe-ui-symbol", *file);
}

ui::Theme kestrova_theme() {
  ui::Theme t;
  t.item_spacing = ImVec2(6, 5);
  t.button_padding = ImVec2(7, 3);
  t.widget_height = 22.0f;
  t.panel_fill = ui::rgb(30, 31, 34);
  t.window_fill = ui::rgb(36, 37, 41);
  t.faint_bg = ui::rgb(38, 39, 43);
  t.extreme_bg = ui::rgb(22, 23, 25);
  t.hovered_button = ui::rgb(50, 52, 57);
  t.selection_bg = ui::rgb(190, 110, 30);
  t.selection_stroke = ui::rgb(255, 200, 140);
  return t;
}

Result<std::unique_ptr<App>> new_app(ui::CreationContext& cc) {
  // 1. The symbol font, as the lowest fallback of both families.
  if (cc.fonts)
    if (auto f = symbol_font()) cc.fonts->fallbacks.push_back(std::move(*f));
  // 2-3. Dark theme with the program's spacing and colours.
  ui::apply_theme(kestrova_theme(), cc.fonts ? cc.fonts->size : 15.0f);
  // 4. The viewport renderer needs the shell's GPU renderer.
  if (!cc.gpu) return err("Kestrova requires the OpenGL renderer of its window");
  RendererInfo info = create_viewport_renderer(*cc.gpu);

  AppStart start;
  start.store = cc.store;
  if (cc.args.size() > 1) start.command_line_file = fs::path(cc.args[1]);
  start.dialogs = native_file_dialogs();
  try {
    auto app = std::make_unique<App>(App::create(std::move(start)));
    start_thumbnail_thread(*app);
    app->renderer_text = std::move(info.renderer_text);
    app->target_is_srgb = info.target_is_srgb;
    // The update check of a windowed start (never in a screenshot run).
    start_update_check_at_startup(*app);
    return app;
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  }
}

namespace {

// The shell's application object: App with its two hooks.
class AppObject final : public ui::Application {
 public:
  explicit AppObject(std::unique_ptr<App> app) : app_(std::move(app)) {}
  void update(ui::Frame& frame) override { app_->update(frame); }
  void save(KeyValueStore& store) override { app_->save(store); }

 private:
  std::unique_ptr<App> app_;
};

}  // namespace

ui::AppCreator app_creator(std::shared_ptr<std::atomic<bool>> screenshot_failed) {
  return [screenshot_failed](ui::CreationContext& cc) -> Result<std::unique_ptr<ui::Application>> {
    auto app = new_app(cc);
    if (!app) return err(app.error());
    if (screenshot_failed) (*app)->screenshot_failed = screenshot_failed;
    return std::unique_ptr<ui::Application>(std::make_unique<AppObject>(std::move(*app)));
  };
}

}  // namespace kvx
