#pragma once
// The pretty writer of stored JSON: two-space indent, one member or element per
// line, "{}" and "[]" when empty, no final line feed, floats in their shortest
// exact form and non-finite floats as null.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace kvx::json {

// Shortest decimal that reads back to the same value: plain notation with a
// decimal point for exponents -6..12, otherwise d.ddde+X.
std::string format_f32(float f);
std::string format_f64(double d);
// A string literal with the escapes of stored JSON.
std::string quote(std::string_view s);

class Writer {
 public:
  Writer() = default;
  // A writer whose text never passes max_bytes: it stops at the first piece
  // that would pass it, too_large() then tells, and the text is incomplete.
  explicit Writer(uint64_t max_bytes) : max_bytes_(max_bytes) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Starts a member of the current object; the value follows.
  Writer& key(std::string_view k);

  void str(std::string_view s);
  void u64(uint64_t v);
  void boolean(bool b);
  void f32(float v);
  void null();
  void vec3(const glm::vec3& v);
  void vec2(const glm::vec2& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  int max_depth() const { return max_depth_; }
  bool wrote_non_finite() const { return non_finite_; }
  // A string that is not UTF-8 would make the text unreadable as JSON.
  bool wrote_invalid_utf8() const { return invalid_utf8_; }
  bool too_large() const { return too_large_; }

 private:
  bool room(uint64_t n);
  void put(std::string_view s);
  void before_value();
  void next_item();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(size_t level);

  static constexpr uint64_t kWholeLimitFrom = 4ull << 20;
  static constexpr uint64_t kWholeLimitUpTo = 1ull << 30;

  struct Level {
    bool empty = true;
  };
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
  int max_depth_ = 0;
  bool non_finite_ = false;
  bool invalid_utf8_ = false;
  uint64_t max_bytes_ = UINT64_MAX;
  bool too_large_ = false;
};

}  // namespace kvx::json
