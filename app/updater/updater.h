#pragma once
// The updater: the manifest and version comparison, the update check and the
// download-and-install threads, and the Info & News window.
//   update_records.h  manifest, devlog entry, the threads' message, UpdaterState
//   version.h         CURRENT_VERSION and is_newer_version
//   manifest.h        reading the manifest; the built-in devlog
//   https.h           the HTTPS client (https only, verified, limited)
//   signature.h       the publisher's Ed25519 signature of a release statement
//   unpack.h          unpacking an update archive in-process
//   install.h         the install thread's steps, its lock and private folder,
//                     and the apply script
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/texture.h"

#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/update_records.h"
#include "updater/version.h"

namespace kvx {

struct App;
struct Settings;
namespace ui {
class Frame;
}

// ---- Check and install (check.cpp) --------------------------------------------------

// The check thread's work: the manifest at `url`, or the failure text:
// "Update check failed: {}" for the request, the client's text alone for the
// body, "Invalid update manifest: {}" for its content.
UpdateMessage check_for_update(const std::string& url, const UpdaterConfig& config,
                               const std::atomic<bool>* cancel = nullptr);

// Starts the thread "kestrova-update-check" unless a check or an install runs
// or the address is blank: sets `checking`, clears `last_error` and takes the
// new thread's receiver. A thread that cannot start clears `checking` and
// leaves the reason in `last_error`.
void start_update_check(UpdaterState& state, std::string url);

// Starts the thread "kestrova-update-install" for the offer's version at its
// download address unless an install or a check runs, an installed update
// waits for the program to end, or the address is blank: sets `installing`,
// clears `last_error` and takes the receiver. The download must carry the
// signature of `public_key` (the setting; empty: the built-in key).
void start_update_install(UpdaterState& state, const UpdateManifest& offer, std::string_view public_key);

// Start-up: a check with the stored address when the settings ask for one and
// this is not a screenshot run.
void start_update_check_at_startup(App& app);

// ---- Info & News window (news.cpp) ------------------------------------------------------

// The hover text of an item whose label holds a manifest's version cut short
// (ui::short_label): the version as far as it is compared
// (MAX_COMPARED_VERSION_BYTES), when `cut` and the item is hovered. The menu
// bar's notice, Options and Info & News show it alike.
void version_hover(bool cut, std::string_view version);

// The window's size for a main window of the given content size (points):
// W = clamp(0.48 w, 500, 800), H = clamp(0.54 h, 380, 560).
ImVec2 news_window_size(ImVec2 screen);
// Height of the picture header: clamp(0.46 H, 160, 260).
float news_header_height(float height);
// Greatest height of the devlog list: max(H - header - 125, 70).
float devlog_list_max_height(float height);

// The built-in header picture (PNG, 960 x 540).
std::span<const uint8_t> news_header_png();

// The window's whole content: the header over the picture, then the body.
// May clear show_news ("Start Modelling") and show_welcome, and may start a
// check or an install.
void news_window_header(float width, float height, const ui::Texture& picture, UpdaterState& updater,
                        Settings& settings, bool& show_news);

// The window while show_news is set, with its picture made on first display.
void news_window(App& app, ui::Frame& frame);

}  // namespace kvx
