#pragma once
// The windowed application: start-up of the App with the GUI shell's creation
// context (App::new) and the per-frame driver (App::update), split into steps
// that run without a window for tests.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "base/result.h"
#include "menus/menus.h"
#include "shell/app.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/native.h"
#include "ui/panels.h"
#include "ui/style.h"

namespace kvx {

// ---- Start-up ------------------------------------------------------------------------

// The interface's symbol font: $WINDIR/Fonts/seguisym.ttf when WINDIR is set,
// otherwise the installed family fontconfig matches to "Segoe UI Symbol" that
// has the interface's symbols; none when neither can be read.
std::optional<ui::FontData> symbol_font();

// The program's dark style: spacing, widget height and fills.
ui::Theme kestrova_theme();

// App::new: symbol font, theme, viewport renderer, then the window-less
// start-up (settings, screenshot variables, documents, history, program,
// command-line project, screenshot set-up, final compile). Fails with the
// message of a start-up failure that leaves the program unusable.
Result<std::unique_ptr<App>> new_app(ui::CreationContext& cc);

// create_app: App::new boxed as the shell's application object. The flag (may
// be null) is raised when a screenshot could not be written.
ui::AppCreator app_creator(std::shared_ptr<std::atomic<bool>> screenshot_failed);

// ---- Frame steps ---------------------------------------------------------------------

// Step 1: a close request with unsaved changes is cancelled and Quit waits
// behind the prompt; close_now closes the window.
void handle_close_request(App& app, ui::Frame& f);

// Step 3: the keyboard shortcuts, before any widget sees the keys.
void handle_shortcuts(App& app, ui::Frame& f);

// Step 4: results of the background jobs, polled without waiting, in this
// order: the export result, the shading icons (first frame), the thumbnails,
// the update message. When one of them closes the program, the next frame
// (which closes the window) is asked for at once.
void poll_jobs(App& app, ui::Frame& f);
// The export's result: a status line, and a success closes the Export Mesh window.
void poll_export(App& app);
// "Exported {path} – {n} triangles, {x}×{y}×{z} mm, watertight, {s} s", and
// after "watertight", when the mesher filled or dropped any, "{k} sealed
// hollows filled ({v} mm³)" and "{c} loose crumbs dropped ({v} mm³)".
std::string export_status_text(const ExportSummary& s);
// The nine shading icons (44 x 44 RGBA, index = shading mode), made while
// matcap_icons is empty.
constexpr uint32_t MATCAP_ICON_SIZE = 44;
constexpr uint32_t MATCAP_ICON_COUNT = 9;
ui::Image matcap_icon_image(uint32_t mode);
void make_matcap_icons(App& app, const ui::Frame& f);
// The thumbnail thread's one message: a texture "thumb_{id}" per part,
// replacing an older one, and another frame at once.
void poll_thumbnails(App& app, ui::Frame& f);
// The update thread's message into the updater state; a successful install
// quits (through the unsaved-changes prompt when there are unsaved changes).
void poll_updater(App& app);

// A file name whose extension is "kvx" in any letter case (".kvx" alone, a
// longer extension or a later one do not count).
bool is_project_file_name(const std::filesystem::path& p);
// Step 2: the first dropped project file is opened.
void handle_dropped_files(App& app, const std::vector<std::filesystem::path>& files);

// Panel sizes of the main window. The side panels leave the viewport at least
// CENTRAL_MIN_WIDTH points, also in the smallest window (960 points wide).
constexpr float CENTRAL_MIN_WIDTH = 320.0f;
inline const ui::SidePanel RIGHT_PANEL{"right_panel", 310.0f, 250.0f, CENTRAL_MIN_WIDTH};
inline const ui::SidePanel LEFT_PANEL{"left_panel", 260.0f, 190.0f, RIGHT_PANEL.min_width + CENTRAL_MIN_WIDTH};

}  // namespace kvx
