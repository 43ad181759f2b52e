#pragma once
// The building blocks of record decoding from the JSON value tree: the error
// texts, the plain value forms and the object/array record rule.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/json_value.h"

namespace kvx::io {

// A decode failure: the error text, or nothing on success.
using DErr = std::optional<std::string>;

std::string describe(const json::Value& v);
std::string invalid_type(const json::Value& v, std::string_view expected);
std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_value(const json::Value& v, std::string_view expected);
std::string invalid_length(size_t n, std::string_view expected);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string missing_field(std::string_view key);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> names);

DErr read_f32(const json::Value& v, float& out);
DErr read_u32(const json::Value& v, uint32_t& out);
DErr read_u64(const json::Value& v, uint64_t& out);
DErr read_bool(const json::Value& v, bool& out);
DErr read_string(const json::Value& v, std::string& out);
// Exactly n numbers; fewer fail as "invalid length {found}, expected {expected}",
// more as "invalid length {len}, expected {too_long}".
DErr read_f32s(const json::Value& v, float* out, size_t n, std::string_view expected, std::string_view too_long);
DErr read_u32s(const json::Value& v, uint32_t* out, size_t n, std::string_view expected, std::string_view too_long);
// The variant name of an externally tagged enumeration: a string (no content)
// or an object of exactly one member (its key, with the member's value as the
// content).
DErr read_enum_name(const json::Value& v, std::string_view& name, const json::Value*& content);
// An enumeration without payloads: the name as a string, or a one-member object
// whose value is null. `code` becomes the index of the name.
DErr read_unit_enum(const json::Value& v, std::span<const std::string_view> names, int& code);

struct Field {
  std::string_view key;
  bool required;
  std::function<DErr(const json::Value&)> read;
};

// The object form of a record: members in key order (a member named skip_key is
// passed over), then the first required field without a member is missing.
DErr read_object_fields(const json::Object& o, std::span<const Field> fields, std::string_view skip_key = {});

// A record as an object (members in key order, then the required fields in
// declaration order) or as an array of its field values in declaration order.
// `type_text` names the record for a value of another type ("struct Node"),
// `length_text` for a too-short array ("struct Node with 18 elements").
DErr read_record(const json::Value& v, std::string_view type_text, std::string_view length_text,
                 std::span<const Field> fields);

#define KVX_TRY(expr)                 \
  do {                                \
    if (auto kvx_e_ = (expr)) return kvx_e_; \
  } while (0)

}  // namespace kvx::io
