#pragma once
// The application state and everything that changes it without a window: the
// status line, the queue of structural commands and its applier, the commands
// that add nodes and move inset packs, the project file commands with the
// recent list and autosave file, and keeping the compiled program in step.
//
// The receiving ends of the background jobs live here too; the threads
// themselves and GUI handles (textures, gizmo drag) are added by their owners.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>

#include "base/channel.h"
#include "base/job_thread.h"
#include "export/export_job.h"
#include "history/history.h"
#include "ir/program.h"
#include "parts/thumbnail.h"
#include "platform/platform.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/types.h"
#include "settings/settings.h"
#include "ui/texture.h"
#include "updater/update_records.h"

namespace kvx {

namespace ui {
class Frame;
}

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// ---- Small records ----------------------------------------------------------------

enum class LeftTab : uint8_t { Scene, PartsLibrary };

// What a click on a surface places: a catalogue part by its id, or a linked
// component by the id of its definition root.
struct PlaceTarget {
  struct Part {
    std::string id;
  };
  struct Component {
    NodeId id = 0;
  };
  std::variant<Part, Component> v;
};

// A node's look held by the material clipboard or picked by the eyedropper.
struct CopiedMaterial {
  Material material;
  glm::vec3 color{0.7f, 0.7f, 0.7f};
  std::string name;  // of the node it came from
};

// The transform-gizmo drag in progress. Each frame works the node's transform
// out afresh from the start transform and the pointer.
struct GizmoDrag {
  Affine parent;                     // frame the node's transform is expressed in, at drag start
  Transform start;                   // the node's whole transform at drag start
  uint64_t axis = 0;                 // 0 X, 1 Y, 2 Z, 3 free (centre handle or view ring)
  GizmoMode mode = GizmoMode::Translate;  // a change of mode ends the drag
  glm::vec2 start_pointer{0};        // interaction position at drag start, in points
  glm::vec3 centre{0};               // world position of the gizmo at drag start
  glm::vec3 start_point{0};          // Translate free: view-plane hit; Rotate: unit vector to the start hit, or 0
  float start_param = 0;             // Translate axis: axis parameter; Scale: start distance in points (>= 4)
};

// The one message of the status line.
struct StatusMessage {
  std::string text;
  TimePoint set_at{};
  bool is_error = false;
};

// ---- Structural commands ---------------------------------------------------------

namespace action {
struct Select { std::optional<NodeId> id; };
struct ToggleVisible { NodeId id = 0; };
struct ToggleLocked { NodeId id = 0; };
struct ToggleExpanded { NodeId id = 0; };
struct CycleOp { NodeId id = 0; };
struct MoveNode { NodeId node = 0; std::optional<NodeId> parent; size_t index = 0; };
struct Duplicate { NodeId id = 0; };
struct Delete { NodeId id = 0; };
struct Group { NodeId id = 0; };
struct Ungroup { NodeId id = 0; };
struct SetOrientationStandard { NodeId id = 0; };
struct MakeComponent { NodeId id = 0; };
struct MakeUnique { NodeId id = 0; };
struct EditComponent { NodeId id = 0; };
struct DeleteUnusedComponent { NodeId id = 0; };
struct StartPlacing { PlaceTarget target; };
struct ImportPack {};
struct SaveSelectionAsPack {};
struct AddPrimitive { size_t shape = 0; };
struct AddGroup {};
struct AddText {};
struct AddRelief {};
struct AddDecal {};
struct Frame { std::optional<NodeId> id; };
}  // namespace action

// One queued structural command; pushed during layout, applied by apply_actions.
struct Action {
  using Select = action::Select;
  using ToggleVisible = action::ToggleVisible;
  using ToggleLocked = action::ToggleLocked;
  using ToggleExpanded = action::ToggleExpanded;
  using CycleOp = action::CycleOp;
  using MoveNode = action::MoveNode;
  using Duplicate = action::Duplicate;
  using Delete = action::Delete;
  using Group = action::Group;
  using Ungroup = action::Ungroup;
  using SetOrientationStandard = action::SetOrientationStandard;
  using MakeComponent = action::MakeComponent;
  using MakeUnique = action::MakeUnique;
  using EditComponent = action::EditComponent;
  using DeleteUnusedComponent = action::DeleteUnusedComponent;
  using StartPlacing = action::StartPlacing;
  using ImportPack = action::ImportPack;
  using SaveSelectionAsPack = action::SaveSelectionAsPack;
  using AddPrimitive = action::AddPrimitive;
  using AddGroup = action::AddGroup;
  using AddText = action::AddText;
  using AddRelief = action::AddRelief;
  using AddDecal = action::AddDecal;
  using Frame = action::Frame;
  using Variant = std::variant<Select, ToggleVisible, ToggleLocked, ToggleExpanded, CycleOp, MoveNode, Duplicate,
                               Delete, Group, Ungroup, SetOrientationStandard, MakeComponent, MakeUnique,
                               EditComponent, DeleteUnusedComponent, StartPlacing, ImportPack, SaveSelectionAsPack,
                               AddPrimitive, AddGroup, AddText, AddRelief, AddDecal, Frame>;
  Variant v;
};

// ---- File commands ---------------------------------------------------------------

namespace file_action {
struct New {};
struct Open { std::optional<std::filesystem::path> path; };  // none: ask with the open dialog
struct Quit {};
}  // namespace file_action

struct FileAction {
  using New = file_action::New;
  using Open = file_action::Open;
  using Quit = file_action::Quit;
  using Variant = std::variant<New, Open, Quit>;
  Variant v;
};

// ---- The application state -------------------------------------------------------

// What start-up takes from outside: the store (may be absent), the first
// command-line argument, the dialogs and the clock.
struct AppStart {
  const KeyValueStore* store = nullptr;
  std::optional<std::filesystem::path> command_line_file;
  std::shared_ptr<FileDialogs> dialogs;
  std::function<TimePoint()> clock;
};

struct App {
  Document document;
  Document saved_document;                 // as last saved, opened or created
  std::optional<Document> last_compiled;   // as last given to the compiler
  std::optional<Document> last_autosaved;  // as last written by the autosave
  std::optional<std::filesystem::path> project_path;  // none: untitled
  // Where an untitled document is first offered to be saved: a project named
  // on the command line that did not exist yet.
  std::optional<std::filesystem::path> proposed_path;
  std::optional<FileAction> pending_file_action;       // waiting behind the unsaved-changes prompt
  TimePoint last_autosave_check{};
  // An autosave found when the document was opened that this run did not
  // write: not older than the project file, or any for the untitled one. A
  // run that did not end may have left its only copy of an edit there, so
  // the autosave check writes nothing over it until a save or an open.
  std::optional<std::filesystem::path> kept_autosave;
  // The autosave files this run has written, which are never kept from it.
  std::vector<std::filesystem::path> autosaves_written;
  History history;

  // The compiled program, shared with the viewport and the export job.
  std::shared_ptr<const Program> program;
  std::shared_ptr<const std::vector<Instr>> gpu_code;
  std::shared_ptr<const std::vector<float>> gpu_fields;
  std::shared_ptr<const std::vector<DecalGpu>> gpu_decals;
  std::shared_ptr<const std::vector<uint32_t>> gpu_decal_pixels;
  uint64_t program_generation = 0;
  std::optional<std::string> compile_error;

  std::optional<NodeId> selection;
  std::vector<Action> actions;
  std::optional<PlaceTarget> placing;
  bool eyedropper = false;
  bool eyedropper_apply = false;
  std::optional<CopiedMaterial> copied_material;
  std::optional<GizmoDrag> gizmo_drag;
  std::optional<uint64_t> gizmo_hover;  // the hovered handle, same numbers as GizmoDrag::axis
  bool shading_popup_open = false;
  LeftTab left_tab = LeftTab::Scene;
  std::optional<StatusMessage> status;
  std::string window_title;
  std::string renderer_text;
  bool target_is_srgb = false;
  Settings settings;
  bool show_news = false;
  bool show_export = false;
  bool show_environment = false;
  bool show_options = false;
  bool show_controls = false;
  bool show_about = false;
  bool close_now = false;

  // Background jobs: each sends one message, polled once per frame.
  std::optional<RunningExport> export_job;
  UpdaterState updater;
  std::optional<Receiver<std::vector<PartThumbnail>>> thumbnail_rx;
  // The "kestrova-thumbs" thread; a raised flag stops it between two pictures.
  std::shared_ptr<std::atomic<bool>> thumbnail_stop = std::make_shared<std::atomic<bool>>(false);
  JobThread thumbnail_thread;
  // GUI textures: the part thumbnails by part id, and the nine shading icons
  // (index = shading mode) made in the first frame.
  std::map<std::string, ui::Texture, std::less<>> thumbnail_textures;
  std::vector<ui::Texture> matcap_icons;
  // The Info & News header picture, made when the window first shows.
  ui::Texture news_wallpaper;

  std::optional<std::filesystem::path> screenshot_path;  // present: a screenshot run
  uint64_t screenshot_frames = 0;
  std::vector<float> frame_times;
  std::shared_ptr<std::atomic<bool>> screenshot_done = std::make_shared<std::atomic<bool>>(false);
  // Raised when the capture could not be written; the program then exits with 1.
  std::shared_ptr<std::atomic<bool>> screenshot_failed = std::make_shared<std::atomic<bool>>(false);

  // Services: the monotonic clock (tests inject their own) and the native dialogs.
  std::function<TimePoint()> clock = [] { return Clock::now(); };
  std::shared_ptr<FileDialogs> dialogs;

  // Start-up without a window: settings, screenshot variables, the start-up
  // document, history, start program, command-line project, final compile.
  static App create(AppStart start);

  TimePoint now() const { return clock(); }

  // One frame of the windowed program (the frame driver, app/driver).
  void update(ui::Frame& frame);

  // Status line.
  void set_status(std::string text);
  void set_error_status(std::string text);

  // The native file dialogs as commands use them: none when cancelled. When no
  // dialog can be shown at all the status line says why (which program to
  // install) instead of the command failing silently.
  std::optional<std::filesystem::path> ask_open_file(const OpenDialog& d);
  std::optional<std::filesystem::path> ask_save_file(const SaveDialog& d);

  // Project files; the bool answers tell whether the file was written.
  void open_document(const std::filesystem::path& path);
  bool write_document(const std::filesystem::path& path);
  bool save_document();
  bool save_document_as();
  // The save hook: settings into the store, never in a screenshot run.
  void save(KeyValueStore& store) const;

  // Places a newly built node next to the selection, in front of the camera, and
  // selects it.
  void insert_new_node(Node node);
};

// ---- Status line -------------------------------------------------------------------

constexpr std::array<uint8_t, 3> kErrorRgb{255, 110, 90};

// Shown while fewer than 8 whole seconds have passed (or the clock reads earlier).
bool status_visible(const StatusMessage& m, TimePoint now);

// What the left end of the status bar shows, by priority.
enum class StatusSource : uint8_t { None, CompileError, Eyedropper, Placing, Message };
struct StatusLine {
  StatusSource source = StatusSource::None;
  std::string_view text;  // the compile error or the message; the window words the hints
  bool is_error = false;
};
StatusLine status_line(const App& app, TimePoint now);

// ---- Commands --------------------------------------------------------------------------

void apply_actions(App& app);

// The picture files reliefs and decals are made from, by extension.
extern const std::vector<std::string> PICTURE_EXTENSIONS;

// add_shape_default, new_text_node, new_relief_node and new_decal_node are in
// scene/factories.h.

// ---- Commands of both a menu or toolbar item and a shortcut -----------------------------

// Every command that changes the selection or the document first ends the
// edit in progress, so that the edit stays on the node it was made on and is
// undone on its own; all of them end it through commit_edit_at:
//  - end_edit, for commands that come from keys, menus, dialogs and drops:
//    the widget being edited (a text or number field being typed into, a
//    slider held) lets go, a gizmo drag ends, and what they changed becomes
//    one undo step;
//  - commit_edit, for commands a widget issues during layout (the widget took
//    the pointer, and with it the keyboard, from any field already): what was
//    changed so far becomes one undo step;
//  - commit_edit_at, for the widgets of the panels, the toolbar and the
//    windows, which write the document in place while they are worked: when
//    another widget takes the pointer or the keyboard, the frame driver ends
//    the edit of the one before with the document as it stood before the new
//    widget changed anything (`state`; the live document keeps the new change).
void end_edit(App& app);
void commit_edit(App& app);
void commit_edit_at(App& app, const Document& state);

// History::undo and History::redo on the document, at once. Undo comes after
// end_edit: an edit in progress is undone as a step of its own. Redo discards
// an edit in progress, as History::redo does, when there is a step to redo.
void undo(App& app);
void redo(App& app);
// Queues the command for the selected node; nothing without a selection.
template <class A>
void queue_for_selection(App& app) {
  if (app.selection) app.actions.push_back(Action{A{*app.selection}});
}
// The eyedropper switch: on starts picking and ends placing; off forgets the
// apply state.
void toggle_eyedropper(App& app);

// The named camera views; each sets yaw and pitch only.
enum class CameraView : uint8_t { Front, Back, Right, Left, Top, Bottom, Isometric };
void set_camera_view(Camera& camera, CameraView view);
// Turns the view around by 180° (yaw += π, never wrapped).
void flip_camera(Camera& camera);

// The floor grid's step in mm, which the viewport draws and the toolbar shows:
// with automatic spacing 10^floor(log10(max(distance, 0.1) / 12)) within
// [0.1, 10000], otherwise grid_size within [0.1, 1000].
float floor_grid_spacing(const Settings& s);

// ---- Project commands ---------------------------------------------------------------------

constexpr size_t kRecentLimit = 8;

void perform_file_action(App& app, const FileAction& action);
// The unsaved-changes guard of New, Open and Quit: runs the command at once when
// the document equals its saved copy, else leaves it for the prompt.
void request_file_action(App& app, FileAction action);
// The prompt's answers: Save runs the pending command only when the save
// succeeded; Don't Save runs it; Cancel drops it.
enum class SaveChoice : uint8_t { Save = 0, DontSave = 1, Cancel = 2 };
void answer_save_prompt(App& app, SaveChoice choice);
// Most recent first, no duplicates, at most 8; a path that is not UTF-8 text is
// kept out so the settings can always be saved.
void push_recent(App& app, const std::filesystem::path& path);
std::optional<std::filesystem::path> autosave_path(const App& app);
// Called whenever a document is opened, made new or started with: keeps the
// autosave of the document (kept_autosave) when one is there that this run
// did not write, not older than the project file or, for the untitled
// document, of any age, and says so on the status line; otherwise keeps none.
void keep_left_autosave(App& app);

// "kvx" added to a file name without an extension.
std::filesystem::path with_default_extension(const std::filesystem::path& p, std::string_view ext);
// A name made fit to suggest as one file name in a dialog: path separators and
// control characters become "_", and so do leading full stops (no hidden file,
// no ".."); an empty name gives "Untitled".
std::string plain_file_name(std::string_view name);

// ---- End-of-frame steps of the frame driver ----------------------------------------------

constexpr std::chrono::seconds AUTOSAVE_INTERVAL{90};

// Commits the document as one undo step when the input is quiet (no pointer
// button held, no widget with keyboard focus) and it differs from the history.
void commit_undo_step(App& app, bool input_quiet);
// At most once every 90 whole seconds: writes a changed document to the
// autosave file (creating its folders); every failure is ignored. A kept
// autosave is not written over: the status line says so instead.
void autosave_check(App& app);
// When the autosave check will write the document as it stands: the next
// check, while the document differs from its saved copy and from the last
// autosaved one; none otherwise. The shell draws a frame then, even without
// input, so an edit left alone is autosaved too.
std::optional<TimePoint> autosave_due(const App& app);
// "{name}{ •} — Kestrova": the project's file name or "Untitled", and the
// unsaved-changes marker.
std::string window_title_text(const App& app);

// ---- Program --------------------------------------------------------------------------------

// Recompiles when the document differs from the last compiled copy.
void sync_program(App& app);

// Text of a path for messages (bytes that are not UTF-8 replaced).
std::string path_text(const std::filesystem::path& p);

}  // namespace kvx
