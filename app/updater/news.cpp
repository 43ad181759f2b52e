// The Info & News window: the picture header with the name and version, the
// update offer, the check button, the devlog and the footer.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/numeric.h"
#include "menus/menus.h"
#include "shell/app.h"
#include "ui/elide.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/image.h"
#include "ui/style.h"
#include "ui/text.h"
#include "ui/widgets.h"
#include "updater/updater.h"

namespace kvx {

namespace {

const uint8_t NEWS_HEADER_PNG[] = {
#include "news_header_png.inc"
};

constexpr ImU32 ORANGE = IM_COL32(255, 160, 40, 255);

// Text drawn with its left (or right) end at `anchor`, vertically centred on it.
void anchored_text(ImDrawList* dl, ImFont* font, float size, ImVec2 anchor, ImU32 colour, std::string_view text,
                   bool right) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const ImVec2 pos(right ? anchor.x - extent.x : anchor.x, anchor.y - extent.y * 0.5f);
  dl->AddText(font, size, pos, colour, text.data(), text.data() + text.size());
}

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// Moves the cursor so that an item `width` wide ends at the right end of the
// row that began at `row_x` and is `row_width` wide, on the same line.
void align_right(float row_x, float row_width, float width) {
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::fmax(ImGui::GetCursorPosX(), row_x + row_width - width));
}

// Text at the right end of the row.
void right_text(const char* text, float row_x, float row_width, bool weak) {
  align_right(row_x, row_width, ImGui::CalcTextSize(text).x);
  if (weak)
    ui::weak_text(text);
  else
    ImGui::TextUnformatted(text);
}

// A button whose caption is strong text.
bool strong_button(const char* label) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool clicked = ImGui::Button(label);
  ImGui::PopStyleColor();
  return clicked;
}

void update_install_button(UpdaterState& updater, const UpdateManifest& offer, const Settings& settings,
                           float row_x, float row_width) {
  if (updater.installing) {
    right_text("Downloading & installing\u2026", row_x, row_width, false);
  } else if (updater.installed) {
    right_text("Installed: restart Kestrova to finish", row_x, row_width, false);
  } else {
    const char* label = "Download & Install";
    align_right(row_x, row_width, button_width(label));
    if (strong_button(label)) start_update_install(updater, offer, settings.update_public_key);
  }
}

void update_available_row(UpdaterState& updater, const UpdateManifest& offer, const Settings& settings,
                          float row_x, float row_width) {
  ImGui::AlignTextToFramePadding();
  bool cut = false;
  ui::strong_text(fmt::format("Update available: v{}", ui::short_label(offer.version, &cut)));
  version_hover(cut, offer.version);
  update_install_button(updater, offer, settings, row_x, row_width);
}

// The offer in an orange frame with 6 points of margin.
void update_available_frame(UpdaterState& updater, const UpdateManifest& offer, const Settings& settings) {
  constexpr float margin = 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float outer_width = ImGui::GetContentRegionAvail().x;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
  const float row_x = ImGui::GetCursorPosX();
  ImGui::BeginGroup();
  update_available_row(updater, offer, settings, row_x, outer_width - 2 * margin);
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + margin;
  dl->ChannelsSetCurrent(0);
  const ImVec2 end(start.x + outer_width, bottom);
  const float rounding = ImGui::GetStyle().FrameRounding;
  dl->AddRectFilled(start, end, IM_COL32(255, 160, 40, 46), rounding);
  dl->AddRect(start, end, ORANGE, rounding, 0, 1.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(outer_width, end.y - start.y));
}

void update_check_button(UpdaterState& updater, const Settings& settings, float row_x, float row_width) {
  if (updater.checking) {
    right_text("Checking for updates\u2026", row_x, row_width, true);
  } else {
    const char* label = "Check for Updates";
    align_right(row_x, row_width, button_width(label));
    if (ImGui::Button(label)) start_update_check(updater, settings.update_url);
  }
}

void devlog_heading_row(UpdaterState& updater, const Settings& settings) {
  const float row_x = ImGui::GetCursorPosX(), row_width = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ui::strong_text("What's New & Devlog");
  update_check_button(updater, settings, row_x, row_width);
}

// The devlog list. Each entry is a heading row, its notes wrapped to the
// list's width, and a row counting the notes not kept; the rows shown are those
// the manifest reader keeps (manifest.h), also of a devlog that came another
// way. Where a note lies depends on how many rows every note above it wraps
// to, so the rows of each note are counted once for a devlog and a width (at
// most COUNTED_BYTES_PER_FRAME of text a frame, further frames asked for; a
// note not counted yet takes one row meanwhile) and kept: only the rows in
// sight are laid out, and the rest of the list is passed over by its height.
struct DevlogRows {
  size_t notes = 0;  // notes shown
  size_t more = 0;   // notes not shown
};

constexpr float ENTRY_GAP = 4.0f;
constexpr size_t COUNTED_BYTES_PER_FRAME = 8192;

// The rows of each entry shown, in order; `notes_left` counts down the notes
// the list may still show.
DevlogRows entry_rows(const DevlogEntry& entry, size_t& notes_left) {
  DevlogRows r;
  r.notes = std::min(entry.notes.size(), notes_left);
  notes_left -= r.notes;
  r.more = entry.more_notes + (entry.notes.size() - r.notes);
  return r;
}

size_t shown_entries(const std::vector<DevlogEntry>& entries) { return std::min(entries.size(), MAX_DEVLOG_ENTRIES); }

size_t more_entries(const std::vector<DevlogEntry>& entries, size_t more) {
  return more + (entries.size() - shown_entries(entries));
}

std::string note_text(std::string_view note) { return fmt::format("\u2022 {}", ui::bounded_text(note)); }

// The wrapped rows of every note shown, for one devlog at one width and font.
struct DevlogLayout {
  uint64_t key = 0;
  std::vector<uint32_t> note_rows;  // 0: not counted yet
  size_t counted = 0;               // notes counted, from the first
  bool done() const { return counted == note_rows.size(); }
};

DevlogLayout& devlog_layout() {
  static DevlogLayout layout;
  return layout;
}

// What the counted rows hold for: the notes' texts (as where they lie and how
// long they are: a devlog replaced by another has texts of its own), the width
// and the font. Reads no text.
uint64_t layout_key(const std::vector<DevlogEntry>& entries, float wrap_width) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(std::bit_cast<uint32_t>(wrap_width));
  mix(reinterpret_cast<uintptr_t>(ImGui::GetFont()));
  mix(std::bit_cast<uint32_t>(ImGui::GetFontSize()));
  size_t notes_left = MAX_DEVLOG_NOTES;
  for (size_t i = 0; i < shown_entries(entries); ++i) {
    const size_t n = entry_rows(entries[i], notes_left).notes;
    mix(n);
    for (size_t k = 0; k < n; ++k) {
      mix(reinterpret_cast<uintptr_t>(entries[i].notes[k].data()));
      mix(entries[i].notes[k].size());
    }
  }
  return h;
}

// Brings the layout up to date for `entries` at `wrap_width`, counting at most
// COUNTED_BYTES_PER_FRAME of text (and at least one note) this frame.
const DevlogLayout& update_devlog_layout(const std::vector<DevlogEntry>& entries, float wrap_width) {
  DevlogLayout& layout = devlog_layout();
  const uint64_t key = layout_key(entries, wrap_width);
  if (key != layout.key) {
    layout.key = key;
    layout.note_rows.clear();
    size_t notes_left = MAX_DEVLOG_NOTES;
    for (size_t i = 0; i < shown_entries(entries); ++i)
      layout.note_rows.resize(layout.note_rows.size() + entry_rows(entries[i], notes_left).notes, 0);
    layout.counted = 0;
  }
  size_t budget = COUNTED_BYTES_PER_FRAME, index = 0, notes_left = MAX_DEVLOG_NOTES;
  for (size_t i = 0; i < shown_entries(entries) && !layout.done(); ++i) {
    const size_t n = entry_rows(entries[i], notes_left).notes;
    for (size_t k = 0; k < n; ++k, ++index) {
      if (index < layout.counted) continue;
      const std::string& note = entries[i].notes[k];
      if (note.size() > budget && budget < COUNTED_BYTES_PER_FRAME) return layout;
      budget -= std::min(budget, note.size());
      layout.note_rows[index] = static_cast<uint32_t>(std::max<size_t>(ui::wrapped_row_count(note_text(note), wrap_width), 1));
      layout.counted = index + 1;
    }
  }
  return layout;
}

// A note's height: its rows (one while not counted) and the space below it.
float note_height(const DevlogLayout& layout, size_t index) {
  const uint32_t rows = index < layout.note_rows.size() ? std::max<uint32_t>(layout.note_rows[index], 1) : 1;
  return ImGui::GetFontSize() * static_cast<float>(rows) + ImGui::GetStyle().ItemSpacing.y;
}

float devlog_height(const std::vector<DevlogEntry>& entries, size_t more, const DevlogLayout& layout) {
  const float row = ImGui::GetTextLineHeightWithSpacing();
  size_t notes_left = MAX_DEVLOG_NOTES, index = 0;
  float height = 0.0f;
  for (size_t i = 0; i < shown_entries(entries); ++i) {
    const DevlogRows rows = entry_rows(entries[i], notes_left);
    height += row + (rows.more > 0 ? row : 0.0f) + ENTRY_GAP;
    for (size_t k = 0; k < rows.notes; ++k) height += note_height(layout, index++);
  }
  if (more_entries(entries, more) > 0) height += row;
  return height - ImGui::GetStyle().ItemSpacing.y;
}

std::string more_text(size_t n, std::string_view one, std::string_view many) {
  return fmt::format("\u2026and {} more {}", n, n == 1 ? one : many);
}

void devlog_entry_header(const DevlogEntry& entry) {
  const bool cut = ui::fitted_text(fmt::format("v{}", ui::bounded_text(entry.version)),
                                   ImGui::GetContentRegionAvail().x, ui::TextStyle::Strong);
  if (!entry.date.empty() && !cut) {
    ImGui::SameLine();
    ui::fitted_text(fmt::format("\u00b7 {}", ui::bounded_text(entry.date)), ImGui::GetContentRegionAvail().x,
                    ui::TextStyle::Weak);
  }
}

// list_height: the whole list's, from devlog_height.
void devlog_list_ui(const std::vector<DevlogEntry>& entries, size_t more, const DevlogLayout& layout,
                    float wrap_width, float list_height) {
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // What is in sight, in the list's own coordinates.
  const float view_top = ImGui::GetScrollY(), view_bottom = view_top + ImGui::GetWindowHeight();
  auto in_sight = [&](float y, float height) { return y + height > view_top && y < view_bottom; };
  auto at_row = [](float y) { ImGui::SetCursorPosY(y); };
  const float top = ImGui::GetCursorPosY();
  float y = top;
  const float x = ImGui::GetCursorPosX();
  ImGui::PushTextWrapPos(x + wrap_width);
  size_t notes_left = MAX_DEVLOG_NOTES, index = 0;
  for (size_t i = 0; i < shown_entries(entries) && y < view_bottom; ++i) {
    const DevlogEntry& entry = entries[i];
    const DevlogRows rows = entry_rows(entry, notes_left);
    if (in_sight(y, row)) {
      at_row(y);
      devlog_entry_header(entry);
    }
    y += row;
    for (size_t k = 0; k < rows.notes; ++k, ++index) {
      const float height = note_height(layout, index);
      if (in_sight(y, height)) {
        at_row(y);
        ui::wrapped_rows(note_text(entry.notes[k]));
      }
      y += height;
    }
    if (rows.more > 0) {
      if (in_sight(y, row)) {
        at_row(y);
        ui::weak_text(more_text(rows.more, "note", "notes"));
      }
      y += row;
    }
    y += ENTRY_GAP;
  }
  ImGui::PopTextWrapPos();
  if (const size_t n = more_entries(entries, more); n > 0 && in_sight(y, row)) {
    at_row(y);
    ui::weak_text(more_text(n, "entry", "entries"));
  }
  // The whole list's height, for the scroll area, from where the list began
  // (the cursor's own coordinates already hold the scroll).
  ImGui::SetCursorPosY(top + list_height);
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// The scroll area of the list: at most max_height high, shrunk to the list's
// height, and to the room that the rows below it leave in the window (as
// measured the frame before), so the footer stays in sight while an update
// offer and an error line take room too. Notes wrap short of where a scroll
// bar would stand, so the width they wrap to never depends on whether one
// shows.
void devlog_area(const std::vector<DevlogEntry>& entries, size_t more, float max_height, float tail_height) {
  const float wrap_width = std::fmax(ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize, 1.0f);
  const DevlogLayout& layout = update_devlog_layout(entries, wrap_width);
  const float room = ImGui::GetContentRegionAvail().y - tail_height;
  const float list_height = devlog_height(entries, more, layout);
  const float height = std::fmin(std::fmin(list_height, max_height), std::fmax(room, 40.0f));
  if (ImGui::BeginChild("##devlog", ImVec2(0, height), false))
    devlog_list_ui(entries, more, layout, wrap_width, list_height);
  ImGui::EndChild();
}

void start_modelling_button(bool& show_news, float row_x, float row_width) {
  const char* label = "Start Modelling";
  align_right(row_x, row_width, button_width(label));
  if (strong_button(label)) show_news = false;
}

void news_footer_row(Settings& settings, bool& show_news) {
  const float row_x = ImGui::GetCursorPosX(), row_width = ImGui::GetContentRegionAvail().x;
  bool dont_show = !settings.show_welcome;
  if (ImGui::Checkbox("Don't show again", &dont_show)) settings.show_welcome = !dont_show;
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ui::weak_text("*reactivate in View \u2192 Options");
  start_modelling_button(show_news, row_x, row_width);
}

void news_window_ui(float height, UpdaterState& updater, Settings& settings, bool& show_news) {
  // Drawn from the held manifest, never a copy of it (an install takes its own
  // copies of the version and the address before it changes anything).
  if (const UpdateManifest* offer = is_newer_version(updater.manifest)) {
    update_available_frame(updater, *offer, settings);
    ui::add_space(6.0f);
  }
  devlog_heading_row(updater, settings);
  if (updater.last_error)
    ui::weak_text(fmt::format("Offline / update server unreachable ({})",
                              ui::bounded_text(*updater.last_error)),
                  true);
  ui::add_space(4.0f);
  // The rows below the list, as high as they were the frame before.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID tail_key = ImGui::GetID("##news_tail_height");
  const bool own_devlog = updater.manifest && !updater.manifest->devlog.empty();
  devlog_area(own_devlog ? updater.manifest->devlog : builtin_devlog(),
              own_devlog ? updater.manifest->more_entries : 0, devlog_list_max_height(height),
              storage->GetFloat(tail_key, 0.0f));
  const float tail_top = ImGui::GetCursorPosY();
  ui::add_space(6.0f);
  ImGui::Separator();
  ui::add_space(4.0f);
  news_footer_row(settings, show_news);
  ui::add_space(4.0f);
  credits_row();
  storage->SetFloat(tail_key, ImGui::GetCursorPosY() - tail_top);
}

}  // namespace

std::span<const uint8_t> news_header_png() { return NEWS_HEADER_PNG; }

void version_hover(bool cut, std::string_view version) {
  if (cut && ImGui::IsItemHovered()) ui::tooltip(ui::bounded_text(version, MAX_COMPARED_VERSION_BYTES));
}

ImVec2 news_window_size(ImVec2 screen) {
  return ImVec2(clampf(0.48f * screen.x, 500.0f, 800.0f), clampf(0.54f * screen.y, 380.0f, 560.0f));
}

float news_header_height(float height) { return clampf(0.46f * height, 160.0f, 260.0f); }

float devlog_list_max_height(float height) { return std::fmax(height - news_header_height(height) - 125.0f, 70.0f); }

void news_window_header(float width, float height, const ui::Texture& picture, UpdaterState& updater,
                        Settings& settings, bool& show_news) {
  // The header: the picture, a dark band along its bottom, the name, the
  // version and the tagline on the band.
  const float head = news_header_height(height);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + width, min.y + head);
  ImGui::Dummy(ImVec2(width, head));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (picture) dl->AddImage(picture->id, min, max);
  dl->AddRectFilled(ImVec2(min.x, max.y - 56.0f), max, IM_COL32(18, 20, 26, 195));
  const ui::Fonts fonts = ui::interface_fonts();
  anchored_text(dl, fonts.proportional, 22.0f, ImVec2(min.x + 16, max.y - 28), IM_COL32_WHITE, "Kestrova", false);
  anchored_text(dl, fonts.monospace, 13.0f, ImVec2(min.x + 114, max.y - 25), ORANGE,
                fmt::format("v{}", CURRENT_VERSION), false);
  anchored_text(dl, fonts.proportional, 12.0f, ImVec2(max.x - 16, max.y - 28), IM_COL32(200, 200, 200, 255),
                "SDF Hard-Surface & CSG Modeller", true);

  // The body, inside margins of 16 points left and right and 10 top and bottom.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 10));
  const bool shown = ImGui::BeginChild("##news_body", ImVec2(width, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  if (shown) news_window_ui(height, updater, settings, show_news);
  ImGui::EndChild();
}

void news_window(App& app, ui::Frame& f) {
  if (!app.show_news) return;
  // The picture is made on first display; a picture that cannot be decoded
  // leaves the header plain and is tried again next frame.
  if (!app.news_wallpaper)
    if (auto image = ui::decode_image(news_header_png())) app.news_wallpaper = f.make_texture("kestrova_wallpaper", *image);

  // W x H is the content under the title bar; the window cannot be moved or resized.
  const ImVec2 size = news_window_size(ImGui::GetIO().DisplaySize);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y + ImGui::GetFrameHeight()), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::rgb(24, 26, 31));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::rgb(65, 72, 88));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse;
  bool open = app.show_news;
  const bool shown = ImGui::Begin("Kestrova \u2014 Info & News", &open, flags);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  if (shown) news_window_header(size.x, size.y, app.news_wallpaper, app.updater, app.settings, open);
  ImGui::End();
  if (!devlog_layout().done()) f.request_repaint();  // rows still to count
  app.show_news = open;
}

}  // namespace kvx
