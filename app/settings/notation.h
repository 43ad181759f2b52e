#pragma once
// The record notation of the settings text and the store file.
//
//   value  := bool | number | string | char | ident | record | tuple | list | map
//   record := [Ident] "(" [key ":" value {"," key ":" value} [","]] ")"
//   tuple  := [Ident] "(" value {"," value} [","] ")"
//   list   := "[" [value {"," value} [","]] "]"
//   map    := "{" [value ":" value {"," value ":" value} [","]] "}"
//   number := [+-] digits ["." digits] [(e|E) [+-] digits] | [+-] inf | [+-] NaN
//   string := '"' chars with \0 \t \n \r \" \' \\ \u{hex} escapes '"'
// Whitespace, // line comments and nestable /* */ comments may stand between
// any two tokens. The text must be UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kvx::notation {

// Values open at once; one more fails the read.
constexpr int kMaxDepth = 128;

struct Value {
  enum class Kind { Bool, Int, Float, Str, Char, Ident, Record, Tuple, List, Map };
  Kind kind = Kind::Bool;
  bool b = false;
  std::string text;  // Int: the token as written; Str/Char: decoded; Ident: the name
  float f = 0;       // Float
  std::string name;  // Record/Tuple: the type name before "(", may be empty
  std::vector<Value> items;                            // Tuple, List; Map: key, value, key, ...
  std::vector<std::pair<std::string, Value>> fields;  // Record, in text order

  // Defined where Value is complete: a list of pairs holding Value inside Value
  // otherwise stops clang from checking what Result<Value> may do with it.
  Value();
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
};

// Parses one value filling the whole text (comments and whitespace around it).
Result<Value> parse(std::string_view text);

// Number conversions of parsed values; none when the value is not of that form.
Result<float> to_f32(const Value& v);        // Int or Float
Result<uint64_t> to_u64(const Value& v);     // Int without a minus sign

// Writers of the compact form.
std::string format_f32(float v);
// Appends a quoted string; invalid UTF-8 bytes are written as U+FFFD.
void append_quoted(std::string& out, std::string_view utf8);

// UTF-8 helpers.
bool valid_utf8(std::string_view s);

}  // namespace kvx::notation
