// The key-value store file: one map of strings in the record notation, replaced
// safely on every flush.
#include <system_error>

#include "base/safe_write.h"
#include "platform/platform.h"
#include "settings/notation.h"
#include "settings/settings.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {
// The store holds a few short texts; anything far larger is not ours.
constexpr uint64_t kMaxStoreBytes = 16ull << 20;
}  // namespace

// Keys come out in map order, one entry per line with four spaces of indent and a trailing comma
// after each one, including the last. For example, {a: 1} gives "{", then `    "a": "1",`, then
// "}", each on its own line. Both key and value go through append_quoted.
std::string store_text(const std::map<std::string, std::string, std::less<>>& entries) {
  std::string out = "{\n";
  for (const auto& [k, v] : entries) {
    out += "    ";
    notation::append_quoted(out, k);
    out += ": ";
    notation::append_quoted(out, v);
    out += ",\n";
  }
  out += "}\n";
  return out;
}

// A failed parse and a top-level value that is not a map both give an error. A map that parses
// gives only its string-to-string entries.
Result<std::map<std::string, std::string, std::less<>>> parse_store_text(std::string_view text) {
  auto v = notation::parse(text);
  if (!v.ok()) return err(v.error());
  if (v->kind != notation::Value::Kind::Map) return err("the store is not a map");
  std::map<std::string, std::string, std::less<>> out;
  // Map items are read as alternating key and value. With an odd count, the last lone item is
  // skipped by the i + 1 bound. A repeated key keeps its last value.
  for (size_t i = 0; i + 1 < v->items.size(); i += 2) {
    const auto& k = v->items[i];
    const auto& val = v->items[i + 1];
    // Entries of other shapes are not ours to read; they are dropped.
    if (k.kind == notation::Value::Kind::Str && val.kind == notation::Value::Kind::Str) out[k.text] = val.text;
  }
  return out;
}

// An unreadable or oversized file and unparsable text both give an empty store that is still bound
// to the file, so the next flush writes over it.
KeyValueStore KeyValueStore::open(const fs::path& file) {
  KeyValueStore store(file);
  auto bytes = read_file(file, kMaxStoreBytes);
  if (!bytes.ok()) return store;
  auto entries = parse_store_text(*bytes);
  if (entries.ok()) store.entries_ = std::move(*entries);
  return store;
}

// std::less<> lets a string_view be looked up without building a std::string key, and the value is
// returned as a copy.
std::optional<std::string> KeyValueStore::get(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void KeyValueStore::set(std::string_view key, std::string value) { entries_[std::string(key)] = std::move(value); }

// A store with no file succeeds without writing anything. Missing parent folders are created
// first, and a bare file name has no parent to create.
Status KeyValueStore::flush() const {
  if (!file_) return {};
  std::error_code ec;
  fs::path dir = file_->parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return err(os_error_text(ec.value()));
  }
  return write_file_atomic(*file_, store_text(entries_));
}

// Absent when there is no roaming app folder.
std::optional<fs::path> default_store_file() {
  auto dir = roaming_app_dir();
  if (!dir) return std::nullopt;
  return *dir / ("settings." + std::string(kStoreExtension));
}

// Only the last extension is swapped: for example, "shot.png" becomes "shot.<kStoreExtension>".
fs::path screenshot_store_file(const fs::path& screenshot) {
  fs::path p = screenshot;
  p.replace_extension(std::string(".") + std::string(kStoreExtension));
  return p;
}

}  // namespace kvx
