#pragma once
// The JSON value tree that every stored record is decoded from. Numbers keep
// their JSON form (non-negative integer, negative integer or double); object
// keys are unique (a repeated key keeps its last value) and are visited in
// ascending byte order.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace kvx::json {

struct Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

struct Value {
  using Variant = std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object>;
  Variant v;

  bool is_null() const { return v.index() == 0; }
  const bool* as_bool() const { return std::get_if<bool>(&v); }
  const uint64_t* as_unsigned() const { return std::get_if<uint64_t>(&v); }
  const int64_t* as_negative() const { return std::get_if<int64_t>(&v); }
  const double* as_double() const { return std::get_if<double>(&v); }
  const std::string* as_string() const { return std::get_if<std::string>(&v); }
  const Array* as_array() const { return std::get_if<Array>(&v); }
  const Object* as_object() const { return std::get_if<Object>(&v); }
  bool is_number() const { return v.index() >= 2 && v.index() <= 4; }
};

constexpr int kMaxDepth = 127;
// Estimated memory a parsed tree may take. Project files take about five times
// their size, so the largest file we read fits; a crafted file of tiny values
// would otherwise take some fifty times its size.
constexpr uint64_t kMaxTreeBytes = uint64_t{3} << 29;

// Parses one JSON text. Errors: the reader's message and " at line {} column {}";
// text after the value gives "trailing characters", nesting deeper than 127
// gives "recursion limit exceeded", a tree past `max_tree_bytes` "too much data
// to hold".
Result<Value> parse(std::string_view text, uint64_t max_tree_bytes = kMaxTreeBytes);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

}  // namespace kvx::json
