/*
 * Converts a parsed JSON value tree into typed values, reporting failure as text rather than
 * exceptions. Every reader returns an empty DErr on success or a message built by describe and the
 * invalid_* helpers. Numbers are accepted by their stored form, fixed-length readers walk an array
 * element by element, and records take either an object keyed by field name or an array in field
 * order. Each Field supplies its own read callback, and KVX_TRY passes the first error straight
 * up, so decoding stops at the first failure.
 */
#include "io/decode.h"

#include <fmt/format.h>

#include "base/numeric.h"
#include "io/json_writer.h"

namespace kvx::io {

using json::Value;

namespace {
// A string as a debug literal: double quotes, backslash escapes.
std::string debug_string(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += ch;
    }
  }
  out += '"';
  return out;
}
}  // namespace

std::string describe(const Value& v) {
  // The cases depend on the variant's alternative order: null, bool, unsigned, negative, double,
  // string, array, then map for any later index.
  switch (v.v.index()) {
    case 0: return "null";
    case 1: return fmt::format("boolean `{}`", *v.as_bool() ? "true" : "false");
    case 2: return fmt::format("integer `{}`", *v.as_unsigned());
    case 3: return fmt::format("integer `{}`", *v.as_negative());
    case 4: return fmt::format("floating point `{}`", json::format_f64(*v.as_double()));
    case 5: return "string " + debug_string(*v.as_string());
    case 6: return "sequence";
    default: return "map";
  }
}

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_type(const Value& v, std::string_view expected) { return invalid_type_text(describe(v), expected); }
std::string invalid_value(const Value& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(v), expected);
}
std::string invalid_length(size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string one_of(std::span<const std::string_view> names) {
  // An empty list yields a sentence of its own, not a list.
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string s = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += fmt::format("`{}`", names[i]);
  }
  return s;
}
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, expected {}", name, one_of(names));
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

// Booleans, strings, arrays and objects fail as an invalid type. Every numeric form is converted
// by the matching f32_from_* helper.
DErr read_f32(const Value& v, float& out) {
  if (auto* u = v.as_unsigned()) out = f32_from_u64(*u);
  else if (auto* i = v.as_negative()) out = f32_from_i64(*i);
  else if (auto* d = v.as_double()) out = f32_from_f64(*d);
  else return invalid_type(v, "f32");
  return {};
}

DErr read_u32(const Value& v, uint32_t& out) {
  if (auto* u = v.as_unsigned()) {
    // An out-of-range or negative number is a wrong value, not a wrong type, so its message says
    // "invalid value".
    if (*u > 0xFFFFFFFFull) return invalid_value(v, "u32");
    out = static_cast<uint32_t>(*u);
    return {};
  }
  if (v.as_negative()) return invalid_value(v, "u32");
  return invalid_type(v, "u32");
}

DErr read_u64(const Value& v, uint64_t& out) {
  if (auto* u = v.as_unsigned()) {
    out = *u;
    return {};
  }
  if (v.as_negative()) return invalid_value(v, "u64");
  return invalid_type(v, "u64");
}

DErr read_bool(const Value& v, bool& out) {
  if (auto* b = v.as_bool()) {
    out = *b;
    return {};
  }
  return invalid_type(v, "a boolean");
}

DErr read_string(const Value& v, std::string& out) {
  if (auto* s = v.as_string()) {
    out = *s;
    return {};
  }
  return invalid_type(v, "a string");
}

namespace {
template <class T, class ReadOne>
DErr read_fixed(const Value& v, T* out, size_t n, std::string_view expected, std::string_view too_long,
                ReadOne read_one) {
  const json::Array* a = v.as_array();
  if (!a) return invalid_type(v, expected);
  // Elements are read in order, so a bad element is reported before any length problem. A short
  // array reports its own size: n = 3 with two elements gives "invalid length 2, expected …".
  for (size_t i = 0; i < n; ++i) {
    if (i >= a->size()) return invalid_length(i, expected);
    KVX_TRY(read_one((*a)[i], out[i]));
  }
  if (a->size() > n) return invalid_length(a->size(), too_long);
  return {};
}
}  // namespace

DErr read_f32s(const Value& v, float* out, size_t n, std::string_view expected, std::string_view too_long) {
  return read_fixed(v, out, n, expected, too_long, read_f32);
}
DErr read_u32s(const Value& v, uint32_t* out, size_t n, std::string_view expected, std::string_view too_long) {
  return read_fixed(v, out, n, expected, too_long, read_u32);
}

DErr read_enum_name(const Value& v, std::string_view& name, const Value*& content) {
  // Content is cleared so the string form always reports no payload.
  content = nullptr;
  if (auto* s = v.as_string()) {
    name = *s;
    return {};
  }
  if (auto* o = v.as_object()) {
    // An object with zero members or more than one is rejected.
    if (o->size() != 1) return std::string("invalid value: map, expected map with a single key");
    name = o->begin()->first;
    content = &o->begin()->second;
    return {};
  }
  return invalid_type(v, "string or map");
}

DErr read_unit_enum(const Value& v, std::span<const std::string_view> names, int& code) {
  std::string_view name;
  const Value* content = nullptr;
  KVX_TRY(read_enum_name(v, name, content));
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      // A one-member object naming a unit variant passes only when its value is null.
      if (content && !content->is_null()) return invalid_type(*content, "unit");
      code = static_cast<int>(i);
      return {};
    }
  }
  return unknown_variant(name, names);
}

DErr read_object_fields(const json::Object& o, std::span<const Field> fields, std::string_view skip_key) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [k, val] : o) {
    // Members whose key matches no field are ignored. If two fields share a key, only the first is
    // read, because of the break.
    if (!skip_key.empty() && k == skip_key) continue;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == k) {
        KVX_TRY(fields[i].read(val));
        seen[i] = true;
        break;
      }
    }
  }
  // The required check runs after every member is read, so a bad member's error comes before a
  // missing field.
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return missing_field(fields[i].key);
  return {};
}

DErr read_record(const Value& v, std::string_view type_text, std::string_view length_text,
                 std::span<const Field> fields) {
  if (auto* o = v.as_object()) return read_object_fields(*o, fields);
  if (auto* a = v.as_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      // Missing trailing optional fields are left untouched. A required field beyond the end fails
      // with its index, so three fields, one element and a required second field gives "invalid
      // length 1".
      if (i < a->size()) {
        KVX_TRY(fields[i].read((*a)[i]));
      } else if (fields[i].required) {
        return invalid_length(i, length_text);
      }
    }
    // Surplus elements are reported only after every declared field has been read.
    if (a->size() > fields.size()) return invalid_length(a->size(), "fewer elements in array");
    return {};
  }
  return invalid_type(v, type_text);
}

}  // namespace kvx::io
