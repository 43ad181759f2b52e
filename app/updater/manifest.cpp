// The manifest reader: the JSON reader's events are mapped onto the records
// as they come, so nothing is kept of what the manifest does not use. An
// unknown key's value is skipped by counting its nesting alone, and a devlog
// beyond its bounds is read for faults only; the only text held is the value
// being read.
#include "updater/manifest.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <array>
#include <span>
#include <variant>

#include "base/text_cut.h"
#include "io/json_position.h"

namespace kvx {

namespace {

// Unknown keys may hold anything, but not without end.
constexpr size_t MAX_DEPTH = 128;

enum class Kind { Null, Bool, Number, String, Array, Object };

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Number: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "a value";
}

std::string at(std::string_view where) { return where.empty() ? std::string() : fmt::format(" at {}", where); }

std::string invalid_type(Kind k, std::string_view expected, std::string_view where) {
  return fmt::format("invalid type: {}, expected {}{}", kind_name(k), expected, at(where));
}

std::string field_path(std::string_view where, std::string_view field) {
  return where.empty() ? std::string(field) : fmt::format("{}.{}", where, field);
}

constexpr std::array<std::string_view, 4> MANIFEST_FIELDS = {"version", "date", "download_url", "devlog"};
constexpr std::array<std::string_view, 3> ENTRY_FIELDS = {"version", "date", "notes"};

// What the next value is read into. A null destination reads the value for
// faults and drops it (a devlog entry beyond the bounds).
namespace slot {
struct Skip {};
struct Text { std::string* to; std::string where; bool devlog = false; };
struct Note { std::string where; };  // an element of the open notes list
struct Notes { DevlogEntry* entry; std::string where; };  // entry null: read for faults only
struct Devlog { std::vector<DevlogEntry>* to; std::string where; };
struct Manifest { UpdateManifest* to; };
struct Entry { std::vector<DevlogEntry>* list; std::string where; };
}  // namespace slot
using Slot =
    std::variant<slot::Skip, slot::Text, slot::Note, slot::Notes, slot::Devlog, slot::Manifest, slot::Entry>;

// An open container that the records use.
struct Frame {
  enum class Of { Manifest, Entry, Notes, Devlog } of;
  bool array = false;                // a record in array form
  std::string where;                 // the path of the container
  UpdateManifest* manifest = nullptr;
  DevlogEntry* entry = nullptr;      // null: an entry read for faults only
  std::vector<DevlogEntry>* devlog = nullptr;
  size_t count = 0;                  // elements so far
  std::array<bool, 4> seen{};        // fields given (object form)
  size_t pending = SIZE_MAX;         // field of the key just read; SIZE_MAX: an unknown key
};

// The JSON reader's text with the excerpt of the body it quotes (a token can
// be megabytes long) cut to its first and last few bytes, and the whole held
// to a few lines.
std::string short_excerpt(std::string_view what) {
  constexpr size_t SIDE = 16, MAX_ERROR_BYTES = 512;
  for (std::string_view marker : {"last read: '", "parsing '"}) {
    const size_t open = what.find(marker), close = what.rfind('\'');
    if (open == std::string_view::npos || close < open + marker.size()) continue;
    if (close - (open + marker.size()) <= 2 * SIDE + 3) break;  // short enough
    size_t head = open + marker.size() + SIDE, tail = close - SIDE;
    while (utf8_continuation(what[head])) --head;
    while (utf8_continuation(what[tail])) ++tail;
    std::string out(what.substr(0, head));
    out.append(ELLIPSIS).append(what.substr(tail));
    return cut_text(out, MAX_ERROR_BYTES);
  }
  return cut_text(what, MAX_ERROR_BYTES);
}

class Reader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  UpdateManifest manifest;
  std::string error;

  explicit Reader(std::string_view text) : text_(text), read_(text.data()) {}
  const char** read_to() { return &read_; }

  bool null() override { return scalar(Kind::Null, nullptr); }
  bool boolean(bool) override { return scalar(Kind::Bool, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Kind::Number, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::Number, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Number, nullptr); }
  bool string(string_t& s) override { return scalar(Kind::String, &s); }
  bool binary(binary_t&) override { return scalar(Kind::Null, nullptr); }
  bool start_object(std::size_t) override { return kind_.reset(), open(Kind::Object); }
  bool start_array(std::size_t) override { return kind_.reset(), open(Kind::Array); }
  bool end_object() override { return kind_.reset(), close(); }
  bool end_array() override { return kind_.reset(), close(); }

  bool key(string_t& k) override {
    kind_.reset();
    if (skipping_ > 0) return true;
    Frame& f = frames_.back();
    const std::span<const std::string_view> fields = record_fields(f);
    f.pending = SIZE_MAX;
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == k) f.pending = i;
    if (f.pending == SIZE_MAX) return true;  // not a field: skipped with whatever it holds
    if (f.seen[f.pending]) return fail(fmt::format("duplicate field `{}`{}", k, at(f.where)));
    f.seen[f.pending] = true;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 5: …;
    // last read: '…'" without the tag; the excerpts, which can quote
    // megabytes of the body, cut short; the place added where the reader's
    // text has none ("number overflow parsing '…'").
    std::string_view what = e.what();
    const size_t end = what.find("] ");
    if (what.starts_with("[json.exception.") && end != std::string_view::npos) what.remove_prefix(end + 2);
    error = short_excerpt(what);
    if (error.find("at line ") == std::string::npos)
      error += " " + json::at_line_column(text_, position > 0 ? position - 1 : 0);
    return false;
  }

 private:
  std::string_view text_;
  const char* read_;  // how far the JSON reader has read
  std::vector<Frame> frames_;
  size_t skipping_ = 0;  // depth inside a skipped value
  std::optional<Kind> kind_;  // of the scalar being read, if any
  bool root_done_ = false;
  // What the devlog holds so far, and whether something did not fit (then
  // nothing after it is kept).
  size_t kept_notes_ = 0, kept_bytes_ = 0;
  bool devlog_full_ = false;

  // A fault, at the last byte of the value read: the reader knows a number
  // has ended only once it has read the byte after it, which is not the
  // number's.
  bool fail(std::string text) {
    const size_t read = static_cast<size_t>(read_ - text_.data());
    size_t last = read > 0 ? read - 1 : 0;
    const auto in_number = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; };
    if (kind_ == Kind::Number && last > 0 && last < text_.size() && !in_number(text_[last])) --last;
    error = fmt::format("{} {}", text, json::at_line_column(text_, last));
    return false;
  }

  // A devlog text as kept: cut to its bound, and counted.
  void keep_devlog_text(std::string& s) {
    if (s.size() > MAX_DEVLOG_TEXT_BYTES) s = cut_text(s, MAX_DEVLOG_TEXT_BYTES);
    kept_bytes_ += s.size() + DEVLOG_TEXT_OVERHEAD;
  }

  bool devlog_room(size_t text_bytes) const {
    return !devlog_full_ && kept_bytes_ + std::min(text_bytes, MAX_DEVLOG_TEXT_BYTES) + DEVLOG_TEXT_OVERHEAD <=
                                MAX_DEVLOG_BYTES;
  }

  void note(Frame& f, std::string&& s) {
    if (!f.entry) return;  // an entry read for faults only
    if (kept_notes_ >= MAX_DEVLOG_NOTES || !devlog_room(s.size())) {
      devlog_full_ = true;
      ++f.entry->more_notes;
      return;
    }
    keep_devlog_text(s);
    ++kept_notes_;
    f.entry->notes.push_back(std::move(s));
  }

  static std::span<const std::string_view> record_fields(const Frame& f) {
    if (f.of == Frame::Of::Manifest) return MANIFEST_FIELDS;
    return ENTRY_FIELDS;
  }

  // The slot of field `i` of the record open in `f`.
  static Slot field_slot(Frame& f, size_t i) {
    const std::string where = field_path(f.where, record_fields(f)[i]);
    if (f.of == Frame::Of::Manifest) {
      UpdateManifest& m = *f.manifest;
      if (i == 0) return slot::Text{&m.version, where};
      if (i == 1) return slot::Text{&m.date, where};
      if (i == 2) return slot::Text{&m.download_url, where};
      return slot::Devlog{&m.devlog, where};
    }
    DevlogEntry* e = f.entry;
    if (i == 0) return slot::Text{e ? &e->version : nullptr, where, true};
    if (i == 1) return slot::Text{e ? &e->date : nullptr, where, true};
    return slot::Notes{e, where};
  }

  // Where the value that begins now goes.
  Slot next_slot() {
    if (frames_.empty()) return root_done_ ? Slot{slot::Skip{}} : Slot{slot::Manifest{&manifest}};
    Frame& f = frames_.back();
    const size_t index = f.count++;
    switch (f.of) {
      case Frame::Of::Notes:
        return slot::Note{fmt::format("{}[{}]", f.where, index)};
      case Frame::Of::Devlog:
        // An entry is kept while the devlog has room for it, else read for
        // faults and counted.
        if (devlog_full_ || f.devlog->size() >= MAX_DEVLOG_ENTRIES || !devlog_room(0)) {
          devlog_full_ = true;
          ++manifest.more_entries;
          return slot::Entry{nullptr, fmt::format("{}[{}]", f.where, index)};
        }
        return slot::Entry{f.devlog, fmt::format("{}[{}]", f.where, index)};
      case Frame::Of::Manifest:
      case Frame::Of::Entry:
        if (f.array) return index < record_fields(f).size() ? field_slot(f, index) : Slot{slot::Skip{}};
        return f.pending == SIZE_MAX ? Slot{slot::Skip{}} : field_slot(f, f.pending);
    }
    return slot::Skip{};
  }

  bool scalar(Kind k, string_t* s) {
    if (skipping_ > 0) return true;
    kind_ = k;
    Slot next = next_slot();
    if (frames_.empty()) root_done_ = true;
    if (std::holds_alternative<slot::Skip>(next)) return true;
    if (auto* t = std::get_if<slot::Text>(&next)) {
      if (k != Kind::String) return fail(invalid_type(k, "a string", t->where));
      if (t->to) {
        *t->to = std::move(*s);
        if (t->devlog) keep_devlog_text(*t->to);
      }
      return true;
    }
    if (auto* n = std::get_if<slot::Note>(&next)) {
      if (k != Kind::String) return fail(invalid_type(k, "a string", n->where));
      note(frames_.back(), std::move(*s));
      return true;
    }
    return fail(expected(next, k));
  }

  static std::string expected(const Slot& next, Kind k) {
    if (auto* n = std::get_if<slot::Notes>(&next)) return invalid_type(k, "an array of strings", n->where);
    if (auto* d = std::get_if<slot::Devlog>(&next)) return invalid_type(k, "an array of devlog entries", d->where);
    if (auto* e = std::get_if<slot::Entry>(&next)) return invalid_type(k, "struct DevlogEntry", e->where);
    return invalid_type(k, "struct UpdateManifest", "");
  }

  bool open(Kind k) {
    if (frames_.size() + skipping_ >= MAX_DEPTH)
      return fail(fmt::format("the text nests deeper than {} levels", MAX_DEPTH));
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    Slot next = next_slot();
    if (frames_.empty()) root_done_ = true;
    const bool array = k == Kind::Array;
    if (std::holds_alternative<slot::Skip>(next)) {
      skipping_ = 1;
      return true;
    }
    if (auto* t = std::get_if<slot::Text>(&next)) return fail(invalid_type(k, "a string", t->where));
    if (auto* n = std::get_if<slot::Note>(&next)) return fail(invalid_type(k, "a string", n->where));
    Frame f{};
    if (auto* m = std::get_if<slot::Manifest>(&next)) {
      f.of = Frame::Of::Manifest;
      f.manifest = m->to;
    } else if (auto* e = std::get_if<slot::Entry>(&next)) {
      f.of = Frame::Of::Entry;
      f.where = e->where;
      f.entry = e->list ? &e->list->emplace_back() : nullptr;
    } else if (auto* n = std::get_if<slot::Notes>(&next)) {
      if (!array) return fail(expected(next, k));
      f.of = Frame::Of::Notes;
      f.where = n->where;
      f.entry = n->entry;
    } else {
      const auto& d = std::get<slot::Devlog>(next);
      if (!array) return fail(expected(next, k));
      f.of = Frame::Of::Devlog;
      f.where = d.where;
      f.devlog = d.to;
    }
    f.array = array;
    frames_.push_back(std::move(f));
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    const Frame f = std::move(frames_.back());
    frames_.pop_back();
    if (f.of == Frame::Of::Notes || f.of == Frame::Of::Devlog) return true;
    const std::span<const std::string_view> fields = record_fields(f);
    const bool manifest = f.of == Frame::Of::Manifest;
    const size_t required = manifest ? 1 : fields.size();
    if (f.array) {
      if (f.count < required || f.count > fields.size())
        return fail(fmt::format("invalid length {}, expected struct {} with {} elements{}", f.count,
                                manifest ? "UpdateManifest" : "DevlogEntry", fields.size(), at(f.where)));
      return true;
    }
    for (size_t i = 0; i < required; ++i)
      if (!f.seen[i]) return fail(fmt::format("missing field `{}`{}", fields[i], at(f.where)));
    return true;
  }
};

}  // namespace

Result<UpdateManifest> read_manifest(std::string_view text) {
  // The JSON reader would pass over a byte-order mark, and stop at a NUL
  // byte as if the text ended there: both are characters outside the value.
  if (text.starts_with("\xEF\xBB\xBF")) return err(std::string("expected value at line 1 column 1"));
  Reader reader(text);
  const json::TrackingIter begin{text.data(), reader.read_to()}, end{text.data() + text.size(), reader.read_to()};
  if (!nlohmann::json::sax_parse(begin, end, &reader)) {
    if (reader.error.empty()) reader.error = "invalid JSON at line 1 column 1";
    return err(std::move(reader.error));
  }
  // No NUL can stand inside a valid value, so the first one follows it.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
    return err(fmt::format("trailing characters {}", json::at_line_column(text, nul)));
  return std::move(reader.manifest);
}

const std::vector<DevlogEntry>& builtin_devlog() {
  static const std::vector<DevlogEntry> log{DevlogEntry{
      "0.1.0",
      "2026-12-03",
      {"20 Hard-Surface Insets (Corvane-style) with live 3D preview thumbnails",
       "PBR Materials: Metallic, Roughness, Translucent, Emission + Fog & Studio Lighting",
       "Hard-Edge Dual Contouring + 45\u00b0 Chamfer + smooth glTF (.glb), STL & OBJ export",
       "Linked Components, Linear/Grid/Radial Arrays, Surface Drop & Set Orientation as 0\u00b0"},
  }};
  return log;
}

}  // namespace kvx
