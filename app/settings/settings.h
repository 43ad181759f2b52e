#pragma once
// The user's settings that outlive a run: the record with its defaults, its
// one-line text in the record notation, the key-value store that keeps that text
// between runs, and the load/save steps around them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.h"
#include "mesh/export_settings.h"

namespace kvx {

// ---- The record ----------------------------------------------------------------

// MeshFormat, Unit and ExportSettings come from the mesher, which reads them.
enum class GizmoMode : uint8_t { Translate = 0, Rotate = 1, Scale = 2 };

// The viewport's orbit camera; angles in radians.
struct Camera {
  glm::vec3 target{0.0f, 0.0f, 15.0f};
  float yaw = -1.0471976f;    // -60 degrees
  float pitch = 0.43633232f;  // 25 degrees
  float distance = 140.0f;
  float fov_y = 0.61086524f;  // 35 degrees
  bool ortho = false;
};

// "https://<update host>/updates.json"; the host is a setting of the build.
std::string default_update_url();

// Field order is the stored key order.
struct Settings {
  Camera camera;
  bool grid = true;
  float grid_size = 5.0f;
  bool grid_auto = false;
  bool grid_snap = false;
  bool show_all_surface_grids = false;
  bool shadows = true;
  bool ao = true;
  uint8_t aa_samples = 2;
  GizmoMode gizmo_mode = GizmoMode::Translate;
  uint64_t matcap_mode = 0;
  ExportSettings export_ = {};  // stored under the key "export"
  std::vector<std::filesystem::path> recent;
  bool show_welcome = true;
  bool auto_check_updates = true;
  std::string update_url = default_update_url();
  // The public key (base64 Ed25519) that downloaded updates must be signed
  // with; empty: the publisher's key built into the program.
  std::string update_public_key;
};

// ---- The text --------------------------------------------------------------------

// The one-line record text. Fails only for a path in `recent` that is not valid
// UTF-8 ("path contains invalid UTF-8 characters").
Result<std::string> write_settings(const Settings& s);

// The tolerant reader: comments, optional type names, any key order, trailing
// commas, unknown keys skipped; missing Settings/ExportSettings keys take their
// defaults; any fault fails the whole text.
Result<Settings> read_settings(std::string_view text);

// ---- The store -------------------------------------------------------------------

// File extension of the store (its text is the record notation).
inline constexpr std::string_view kStoreExtension = "ron";
// The key under which the settings text is kept.
inline constexpr std::string_view kSettingsKey = "app";

// A map of keys to texts kept in one file. Loaded once; flush() replaces the
// file safely. Other parts of the program may keep their own keys here.
class KeyValueStore {
 public:
  KeyValueStore() = default;  // in memory only; flush() writes nothing
  explicit KeyValueStore(std::filesystem::path file) : file_(std::move(file)) {}

  // Loads the file; a missing or unreadable file gives an empty store bound to it.
  static KeyValueStore open(const std::filesystem::path& file);

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string value);
  // Writes every entry to the file, creating its folder first.
  Status flush() const;

  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  std::optional<std::filesystem::path> file_;
  std::map<std::string, std::string, std::less<>> entries_;
};

// The store's text: one notation map from key strings to value strings.
std::string store_text(const std::map<std::string, std::string, std::less<>>& entries);
Result<std::map<std::string, std::string, std::less<>>> parse_store_text(std::string_view text);

// The user's store file in the roaming folder; none when that folder is unknown.
std::optional<std::filesystem::path> default_store_file();
// A screenshot run keeps its store beside the picture: the last extension
// replaced by the store's (added when there is none).
std::filesystem::path screenshot_store_file(const std::filesystem::path& screenshot);

// ---- Load and save ----------------------------------------------------------------

// The stored settings, or the defaults (no store, no entry, or unreadable text).
Settings load_settings(const KeyValueStore* store);
// Stores the text under "app"; when writing fails the store keeps its old text.
void save_settings(KeyValueStore& store, const Settings& s);

}  // namespace kvx
