#include "io/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

#include "io/json_value.h"

namespace kvx::json {

namespace {

// Rewrites the scientific shortest form ("-4.5e-01") into the stored notation.
std::string from_scientific(std::string_view sci) {
  std::string out;
  size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  size_t epos = sci.find('e');
  std::string digits;
  for (size_t k = i; k < epos; ++k)
    if (sci[k] != '.') digits += sci[k];
  int e = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  if (e >= -6 && e <= 12) {
    if (e >= 0) {
      std::string ip = digits.substr(0, std::min<size_t>(digits.size(), e + 1));
      while (static_cast<int>(ip.size()) < e + 1) ip += '0';
      std::string fp = digits.size() > static_cast<size_t>(e + 1) ? digits.substr(e + 1) : "0";
      out += ip + "." + fp;
    } else {
      out += "0." + std::string(static_cast<size_t>(-e - 1), '0') + digits;
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += e < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(e));
  }
  return out;
}

template <class F>
std::string format_float(F f) {
  if (!std::isfinite(f)) return "null";
  if (f == 0) return std::signbit(f) ? "-0.0" : "0.0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  return from_scientific(std::string_view(buf, r.ptr - buf));
}

}  // namespace

std::string format_f32(float f) { return format_float(f); }
std::string format_f64(double d) { return format_float(d); }

namespace {

// Appends the literal; runs without escapes are copied whole (a long name or
// path is one copy, not one append per byte).
void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: out += fmt::format("\\u00{:02x}", c);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

// Length of the literal append_quoted writes.
uint64_t quoted_size(std::string_view s) {
  uint64_t n = 2 + s.size();
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') n += 1;
    else if (c < 0x20) n += 5;
  }
  return n;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

// The limit is checked before every append, so the text never passes it,
// whatever the document's shape; from the first refusal on nothing more is
// added (the flags still follow the values).
bool Writer::room(uint64_t n) {
  if (too_large_) return false;
  const uint64_t need = out_.size() + n;
  if (need > max_bytes_) {
    too_large_ = true;
    return false;
  }
  // A bounded text never holds more than its limit, and once past a few
  // megabytes it takes the whole limit at once: growing by doubling would copy
  // it each time and could touch nearly twice the limit. Pages of the
  // reservation cost nothing until written.
  if (need > out_.capacity() && max_bytes_ <= kWholeLimitUpTo) {
    const uint64_t grown = std::max<uint64_t>(need, 2 * uint64_t{out_.capacity()});
    // (reserve() on a string that holds text may round up to twice its
    // capacity; a fresh string takes the size asked.)
    std::string bigger;
    bigger.reserve(static_cast<size_t>(need > kWholeLimitFrom ? max_bytes_ : std::min(grown, max_bytes_)));
    bigger.append(out_);
    out_ = std::move(bigger);
  }
  return true;
}

void Writer::put(std::string_view s) {
  if (room(s.size())) out_.append(s);
}

void Writer::newline_indent(size_t level) {
  if (!room(1 + level * 2)) return;
  out_ += '\n';
  out_.append(level * 2, ' ');
}

// A new member or element of the open container: the separator after the one
// before it, then its own line.
void Writer::next_item() {
  Level& l = stack_.back();
  if (!l.empty) put(",");
  l.empty = false;
  newline_indent(stack_.size());
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!stack_.empty()) next_item();
}

Writer& Writer::key(std::string_view k) {
  next_item();
  if (room(quoted_size(k) + 2)) {
    append_quoted(out_, k);
    out_ += ": ";
  }
  after_key_ = true;
  return *this;
}

void Writer::open(char bracket) {
  before_value();
  put(std::string_view(&bracket, 1));
  stack_.push_back({});
  max_depth_ = std::max(max_depth_, static_cast<int>(stack_.size()));
}

void Writer::close(char bracket) {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty) newline_indent(stack_.size());
  put(std::string_view(&bracket, 1));
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::str(std::string_view s) {
  before_value();
  if (!valid_utf8(s)) invalid_utf8_ = true;
  if (room(quoted_size(s))) append_quoted(out_, s);
}

void Writer::u64(uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void Writer::boolean(bool b) {
  before_value();
  put(b ? "true" : "false");
}

void Writer::f32(float v) {
  before_value();
  if (!std::isfinite(v)) non_finite_ = true;
  if (!too_large_) put(format_f32(v));
}

void Writer::null() {
  before_value();
  put("null");
}

void Writer::vec3(const glm::vec3& v) {
  begin_array();
  f32(v.x);
  f32(v.y);
  f32(v.z);
  end_array();
}

void Writer::vec2(const glm::vec2& v) {
  begin_array();
  f32(v.x);
  f32(v.y);
  end_array();
}

}  // namespace kvx::json
