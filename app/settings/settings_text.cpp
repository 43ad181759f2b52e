// The settings record as one line of the record notation, and back.
#include <array>
#include <set>

#include <fmt/format.h>

#include "settings/notation.h"
#include "settings/settings.h"

namespace kvx {

namespace {

using notation::Value;
using Kind = Value::Kind;

// Each table's position is the enum's value: read_enum turns a matching name's index into the
// enum, and write_settings indexes by the enum value. So the table order must follow each enum's
// numbering. The writer takes the value modulo the table size, so the index always stays inside
// the table (GizmoMode 4 gives index 1, "Rotate").
constexpr std::array<std::string_view, 3> kFormatNames{"Stl", "Obj", "Glb"};
constexpr std::array<std::string_view, 4> kUnitNames{"Millimetre", "Centimetre", "Metre", "Inch"};
constexpr std::array<std::string_view, 3> kGizmoNames{"Translate", "Rotate", "Scale"};

// The notation's bool literals, as write_settings puts them into the text.
const char* b(bool v) { return v ? "true" : "false"; }

// ---- Reading ----

template <class E, size_t N>
Result<E> read_enum(const Value& v, const std::array<std::string_view, N>& names) {
  // Only a bare identifier can match, so a quoted "Stl" is refused. The match is exact and
  // case-sensitive.
  if (v.kind == Kind::Ident)
    for (size_t i = 0; i < N; ++i)
      if (v.text == names[i]) return static_cast<E>(i);
  return err("unknown enumeration value");
}

Result<bool> read_bool(const Value& v) {
  // No coercion: 0, 1 or "true" are refused where a bool is expected.
  if (v.kind != Kind::Bool) return err("expected a bool");
  return v.b;
}

// A record value whose optional type name must be `type`.
Status check_record(const Value& v, std::string_view type) {
  // Both "Camera(...)" and an untyped "(...)" pass, but a record with another type name such as
  // "Cam(...)" is refused.
  if (v.kind != Kind::Record) return err(fmt::format("expected a {} record", type));
  if (!v.name.empty() && v.name != type) return err(fmt::format("expected {}, found {}", type, v.name));
  return {};
}

// Calls f(key, value) for each known field, refusing any key given twice.
template <class F>
Status each_field(const Value& rec, std::initializer_list<std::string_view> known, F&& f) {
  // The views point into rec.fields, which outlives the loop. The duplicate test comes before the
  // known-key test, so "(x:1,x:2)" fails even for an unknown key x.
  std::set<std::string_view> seen;
  for (const auto& [key, val] : rec.fields) {
    if (!seen.insert(key).second) return err(fmt::format("duplicate field `{}`", key));
    bool is_known = std::find(known.begin(), known.end(), key) != known.end();
    if (!is_known) continue;  // unknown keys are read over and ignored
    // Nested failures chain their prefixes, for example "field `camera`: field `yaw`: ...", so the
    // message names the full key path.
    if (auto st = f(key, val); !st.ok()) return err(fmt::format("field `{}`: {}", key, st.error()));
  }
  return {};
}

// On failure `out` is left untouched; each_field then stops at the first failing field.
template <class T>
Status assign(T& out, Result<T> r) {
  if (!r.ok()) return err(r.error());
  out = std::move(*r);
  return {};
}

Result<glm::vec3> read_vec3(const Value& v) {
  if (v.kind != Kind::Tuple && !(v.kind == Kind::Record && v.fields.empty()))
    return err("expected a tuple of three numbers");
  // Accepts "(1,2,3)" and "Vec3(1,2,3)". Any count other than three fails, including an empty
  // "()".
  if (!v.name.empty() && v.name != "Vec3") return err(fmt::format("expected Vec3, found {}", v.name));
  if (v.items.size() != 3) return err("expected a tuple of three numbers");
  glm::vec3 out;
  for (int i = 0; i < 3; ++i) {
    // Each item may be an Int or a Float token, so "(0,0,15)" reads the same as "(0.0,0.0,15.0)".
    auto f = notation::to_f32(v.items[i]);
    if (!f.ok()) return err(f.error());
    out[i] = *f;
  }
  return out;
}

Result<Camera> read_camera(const Value& v) {
  if (auto st = check_record(v, "Camera"); !st.ok()) return err(st.error());
  Camera c;
  // Unlike Settings and ExportSettings, a camera must give all six keys; `got` records which known
  // keys were read for the check below. Because each_field refuses duplicates, each key is counted
  // at most once.
  std::set<std::string_view> got;
  auto st = each_field(v, {"target", "yaw", "pitch", "distance", "fov_y", "ortho"},
                       [&](std::string_view k, const Value& x) -> Status {
                         got.insert(k);
                         if (k == "target") return assign(c.target, read_vec3(x));
                         if (k == "yaw") return assign(c.yaw, notation::to_f32(x));
                         if (k == "pitch") return assign(c.pitch, notation::to_f32(x));
                         if (k == "distance") return assign(c.distance, notation::to_f32(x));
                         if (k == "fov_y") return assign(c.fov_y, notation::to_f32(x));
                         // The fallback handles "ortho", because each_field passes only the listed
                         // keys. A new key needs its own branch before this line, or it would be
                         // read as a bool into ortho.
                         return assign(c.ortho, read_bool(x));
                       });
  if (!st.ok()) return err(st.error());
  for (std::string_view k : {"target", "yaw", "pitch", "distance", "fov_y", "ortho"})
    if (!got.count(k)) return err(fmt::format("missing field `{}`", k));
  return c;
}

Result<ExportSettings> read_export(const Value& v) {
  if (auto st = check_record(v, "ExportSettings"); !st.ok()) return err(st.error());
  // `e` starts from the ExportSettings defaults, so a missing key keeps its default and there is
  // no required-key check.
  ExportSettings e;
  auto st = each_field(v, {"format", "voxel_size", "dual_contouring", "project", "y_up", "unit"},
                       [&](std::string_view k, const Value& x) -> Status {
                         if (k == "format") return assign(e.format, read_enum<MeshFormat>(x, kFormatNames));
                         if (k == "voxel_size") return assign(e.voxel_size, notation::to_f32(x));
                         if (k == "dual_contouring") return assign(e.dual_contouring, read_bool(x));
                         if (k == "project") return assign(e.project, read_bool(x));
                         if (k == "y_up") return assign(e.y_up, read_bool(x));
                         return assign(e.unit, read_enum<Unit>(x, kUnitNames));
                       });
  if (!st.ok()) return err(st.error());
  return e;
}

// Each path is built from the decoded string as written. One non-string item fails the whole list,
// and so the whole settings text.
Result<std::vector<std::filesystem::path>> read_paths(const Value& v) {
  if (v.kind != Kind::List) return err("expected a list");
  std::vector<std::filesystem::path> out;
  for (const auto& item : v.items) {
    if (item.kind != Kind::Str) return err("expected a string");
    out.emplace_back(item.text);
  }
  return out;
}

Result<std::string> read_text(const Value& v) {
  if (v.kind != Kind::Str) return err("expected a string");
  return v.text;
}

// 255 passes and 256 fails. A minus sign or a Float token is already refused by to_u64.
Result<uint8_t> read_u8(const Value& v) {
  auto n = notation::to_u64(v);
  if (!n.ok()) return err(n.error());
  if (*n > 255) return err("out of range for u8");
  return static_cast<uint8_t>(*n);
}

}  // namespace

// The placeholders and arguments below must stay in the same order; the order of the keys is the
// order of the Settings fields. No type names are written, which read_settings accepts. Floats go
// through format_f32 so that to_f32 can read them back.
Result<std::string> write_settings(const Settings& s) {
  using notation::format_f32;
  const Camera& c = s.camera;
  const ExportSettings& e = s.export_;
  std::string out = fmt::format(
      "(camera:(target:({},{},{}),yaw:{},pitch:{},distance:{},fov_y:{},ortho:{}),grid:{},grid_size:{},"
      "grid_auto:{},grid_snap:{},show_all_surface_grids:{},shadows:{},ao:{},aa_samples:{},gizmo_mode:{},"
      "matcap_mode:{},export:(format:{},voxel_size:{},dual_contouring:{},project:{},y_up:{},unit:{}),recent:[",
      format_f32(c.target.x), format_f32(c.target.y), format_f32(c.target.z), format_f32(c.yaw),
      format_f32(c.pitch), format_f32(c.distance), format_f32(c.fov_y), b(c.ortho), b(s.grid),
      format_f32(s.grid_size), b(s.grid_auto), b(s.grid_snap), b(s.show_all_surface_grids), b(s.shadows),
      b(s.ao), static_cast<unsigned>(s.aa_samples), kGizmoNames[static_cast<size_t>(s.gizmo_mode) % 3],
      s.matcap_mode, kFormatNames[static_cast<size_t>(e.format) % 3], format_f32(e.voxel_size),
      b(e.dual_contouring), b(e.project), b(e.y_up), kUnitNames[static_cast<size_t>(e.unit) % 4]);
  for (size_t i = 0; i < s.recent.size(); ++i) {
    // Each path is checked before quoting because append_quoted would silently replace bad bytes
    // with U+FFFD and store a different path. Failing here instead makes save_settings keep the
    // old stored text.
    const std::string& p = s.recent[i].native();
    if (!notation::valid_utf8(p)) return err("path contains invalid UTF-8 characters");
    // The items are separated by commas, with no trailing comma; an empty list gives "[]".
    if (i > 0) out += ',';
    notation::append_quoted(out, p);
  }
  // Appends to the existing buffer instead of building a second string.
  fmt::format_to(std::back_inserter(out), "],show_welcome:{},auto_check_updates:{},update_url:", b(s.show_welcome),
                 b(s.auto_check_updates));
  // The URL and the key are arbitrary text, so they are quoted with escapes rather than written
  // raw.
  notation::append_quoted(out, s.update_url);
  out += ",update_public_key:";
  notation::append_quoted(out, s.update_public_key);
  // Closes the top-level record opened by "(camera:".
  out += ')';
  return out;
}

// The parse must cover the whole text. The top value must be a record, typed "Settings" or
// untyped.
Result<Settings> read_settings(std::string_view text) {
  auto parsed = notation::parse(text);
  if (!parsed.ok()) return err(parsed.error());
  const Value& v = *parsed;
  if (auto st = check_record(v, "Settings"); !st.ok()) return err(st.error());
  // Starting from the defaults means a key missing from the text keeps its default; for example,
  // an absent update_url keeps default_update_url().
  Settings s;
  auto st = each_field(
      v,
      {"camera", "grid", "grid_size", "grid_auto", "grid_snap", "show_all_surface_grids", "shadows", "ao",
       "aa_samples", "gizmo_mode", "matcap_mode", "export", "recent", "show_welcome", "auto_check_updates",
       "update_url", "update_public_key"},
      [&](std::string_view k, const Value& x) -> Status {
        if (k == "camera") return assign(s.camera, read_camera(x));
        if (k == "grid") return assign(s.grid, read_bool(x));
        if (k == "grid_size") return assign(s.grid_size, notation::to_f32(x));
        if (k == "grid_auto") return assign(s.grid_auto, read_bool(x));
        if (k == "grid_snap") return assign(s.grid_snap, read_bool(x));
        if (k == "show_all_surface_grids") return assign(s.show_all_surface_grids, read_bool(x));
        if (k == "shadows") return assign(s.shadows, read_bool(x));
        if (k == "ao") return assign(s.ao, read_bool(x));
        if (k == "aa_samples") return assign(s.aa_samples, read_u8(x));
        if (k == "gizmo_mode") return assign(s.gizmo_mode, read_enum<GizmoMode>(x, kGizmoNames));
        if (k == "matcap_mode") return assign(s.matcap_mode, notation::to_u64(x));
        if (k == "export") return assign(s.export_, read_export(x));
        if (k == "recent") return assign(s.recent, read_paths(x));
        if (k == "show_welcome") return assign(s.show_welcome, read_bool(x));
        if (k == "auto_check_updates") return assign(s.auto_check_updates, read_bool(x));
        if (k == "update_url") return assign(s.update_url, read_text(x));
        // The fallback handles "update_public_key"; any other key reaching here would be stored as
        // the key.
        return assign(s.update_public_key, read_text(x));
      });
  // On any field failure the partly filled `s` is discarded, and the caller gets only the error.
  if (!st.ok()) return err(st.error());
  return s;
}

}  // namespace kvx
