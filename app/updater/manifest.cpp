// The manifest reader. The JSON text is first read into a small tree that keeps
// every key of an object (so a field given twice can be refused), then mapped
// onto the records with their rules.
#include "updater/manifest.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace kvx {

namespace {

// Unknown keys may hold anything, but not without end.
constexpr size_t MAX_DEPTH = 128;

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  std::string text;               // a string's value
  std::vector<Value> items;       // an array's elements, or an object's values
  std::vector<std::string> keys;  // an object's keys, one per value
};

// Builds the tree from the JSON reader's events.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return put(Value{}); }
  bool boolean(bool) override { return put(Value{Value::Kind::Bool}); }
  bool number_integer(number_integer_t) override { return put(Value{Value::Kind::Number}); }
  bool number_unsigned(number_unsigned_t) override { return put(Value{Value::Kind::Number}); }
  bool number_float(number_float_t, const string_t&) override { return put(Value{Value::Kind::Number}); }
  bool string(string_t& s) override {
    Value v{Value::Kind::String};
    v.text = std::move(s);
    return put(std::move(v));
  }
  bool binary(binary_t&) override { return put(Value{}); }
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 5: …"
    std::string what = e.what();
    const size_t end = what.find("] ");
    error = what.starts_with("[json.exception.") && end != std::string::npos ? what.substr(end + 2) : what;
    return false;
  }

 private:
  std::vector<Value*> stack_;
  std::string key_;

  // Places a finished value in the container being read (or as the root).
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value& c = *stack_.back();
    if (c.kind == Value::Kind::Object) c.keys.push_back(std::move(key_));
    c.items.push_back(std::move(v));
    return &c.items.back();
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value::Kind kind) {
    if (stack_.size() >= MAX_DEPTH) {
      error = fmt::format("the text nests deeper than {} levels", MAX_DEPTH);
      return false;
    }
    // Children are only added to the innermost container, so the pointer to
    // it stays valid until it is closed.
    stack_.push_back(place(Value{kind}));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

std::string_view kind_name(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "a boolean";
    case Value::Kind::Number: return "a number";
    case Value::Kind::String: return "a string";
    case Value::Kind::Array: return "an array";
    case Value::Kind::Object: return "an object";
  }
  return "a value";
}

std::string at(std::string_view where) { return where.empty() ? std::string() : fmt::format(" at {}", where); }

std::string invalid_type(const Value& v, std::string_view expected, std::string_view where) {
  return fmt::format("invalid type: {}, expected {}{}", kind_name(v), expected, at(where));
}

Result<std::string> read_text(const Value& v, const std::string& where) {
  if (v.kind != Value::Kind::String) return err(invalid_type(v, "a string", where));
  return v.text;
}

Result<std::vector<std::string>> read_notes(const Value& v, const std::string& where) {
  if (v.kind != Value::Kind::Array) return err(invalid_type(v, "an array of strings", where));
  std::vector<std::string> notes;
  for (size_t i = 0; i < v.items.size(); ++i) {
    auto note = read_text(v.items[i], fmt::format("{}[{}]", where, i));
    if (!note) return err(note.error());
    notes.push_back(std::move(*note));
  }
  return notes;
}

// A record read from an object or an array: `fields` names the fields in order;
// `read(i, value, where)` reads field i. Fields from `required` on (in table
// order) must be present in the object form; the array form needs `required`
// elements at least.
template <class Read>
Status read_fields(const Value& v, std::string_view record, std::span<const std::string_view> fields,
                   size_t required, const std::string& where, Read read) {
  auto path = [&](std::string_view field) { return where.empty() ? std::string(field) : fmt::format("{}.{}", where, field); };
  if (v.kind == Value::Kind::Array) {
    if (v.items.size() < required || v.items.size() > fields.size())
      return err(fmt::format("invalid length {}, expected struct {} with {} elements{}", v.items.size(), record,
                             fields.size(), at(where)));
    for (size_t i = 0; i < v.items.size(); ++i)
      if (Status s = read(i, v.items[i], path(fields[i])); !s) return s;
    return Ok{};
  }
  if (v.kind != Value::Kind::Object) return err(invalid_type(v, fmt::format("struct {}", record), where));
  std::vector<bool> seen(fields.size(), false);
  for (size_t m = 0; m < v.items.size(); ++m) {
    const std::string& key = v.keys[m];
    const Value& value = v.items[m];
    size_t i = 0;
    while (i < fields.size() && fields[i] != key) ++i;
    if (i == fields.size()) continue;  // not a field: skipped with whatever it holds
    if (seen[i]) return err(fmt::format("duplicate field `{}`{}", key, at(where)));
    seen[i] = true;
    if (Status s = read(i, value, path(fields[i])); !s) return s;
  }
  for (size_t i = 0; i < required; ++i)
    if (!seen[i]) return err(fmt::format("missing field `{}`{}", fields[i], at(where)));
  return Ok{};
}

constexpr std::string_view ENTRY_FIELDS[] = {"version", "date", "notes"};
constexpr std::string_view MANIFEST_FIELDS[] = {"version", "date", "download_url", "devlog"};

template <class T>
Status assign(T& field, Result<T> r) {
  if (!r) return err(r.error());
  field = std::move(*r);
  return Ok{};
}

Result<DevlogEntry> read_entry(const Value& v, const std::string& where) {
  DevlogEntry e;
  Status s = read_fields(v, "DevlogEntry", ENTRY_FIELDS, 3, where,
                         [&](size_t i, const Value& x, const std::string& w) -> Status {
                           if (i == 0) return assign(e.version, read_text(x, w));
                           if (i == 1) return assign(e.date, read_text(x, w));
                           return assign(e.notes, read_notes(x, w));
                         });
  if (!s) return err(s.error());
  return e;
}

Result<std::vector<DevlogEntry>> read_devlog(const Value& v, const std::string& where) {
  if (v.kind != Value::Kind::Array) return err(invalid_type(v, "an array of devlog entries", where));
  std::vector<DevlogEntry> devlog;
  for (size_t i = 0; i < v.items.size(); ++i) {
    auto e = read_entry(v.items[i], fmt::format("{}[{}]", where, i));
    if (!e) return err(e.error());
    devlog.push_back(std::move(*e));
  }
  return devlog;
}

}  // namespace

Result<UpdateManifest> read_manifest(std::string_view text) {
  TreeBuilder tree;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &tree)) return err(tree.error);
  UpdateManifest m;
  Status s = read_fields(tree.root, "UpdateManifest", MANIFEST_FIELDS, 1, "",
                         [&](size_t i, const Value& x, const std::string& w) -> Status {
                           if (i == 0) return assign(m.version, read_text(x, w));
                           if (i == 1) return assign(m.date, read_text(x, w));
                           if (i == 2) return assign(m.download_url, read_text(x, w));
                           return assign(m.devlog, read_devlog(x, w));
                         });
  if (!s) return err(s.error());
  return m;
}

std::vector<DevlogEntry> builtin_devlog() {
  return {DevlogEntry{
      "0.1.0",
      "2026-12-03",
      {"20 Hard-Surface Insets (Corvane-style) with live 3D preview thumbnails",
       "PBR Materials: Metallic, Roughness, Translucent, Emission + Fog & Studio Lighting",
       "Hard-Edge Dual Contouring + 45\u00b0 Chamfer + smooth glTF (.glb), STL & OBJ export",
       "Linked Components, Linear/Grid/Radial Arrays, Surface Drop & Set Orientation as 0\u00b0"},
  }};
}

}  // namespace kvx
