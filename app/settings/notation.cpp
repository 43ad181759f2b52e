/*
 * Reads and writes a small text notation of values: numbers, strings, chars, booleans,
 * identifiers, lists, maps, records and tuples, with line comments and nested block comments.
 * parse first checks that the whole text is UTF-8. Then Parser lexes on demand with next and peek
 * over a byte position, and builds Value trees by recursive descent from value, limiting depth
 * with kMaxDepth. Integers keep their text, so to_f32 and to_u64 convert them later. format_f32
 * and append_quoted produce text in the forms the parser accepts.
 */
#include "settings/notation.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "settings/unicode_tables.h"

namespace kvx::notation {

Value::Value() = default;
Value::~Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;

namespace {

// Decodes one UTF-8 sequence at s[i]; strict (no overlong forms, surrogates or
// values past U+10FFFF). Returns false on a bad sequence.
bool decode_utf8(std::string_view s, size_t& i, uint32_t& cp) {
  // i moves past the sequence only on success; on failure it is left where it was.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    cp = c;
    i += 1;
    return true;
  }
  int n = 0;
  uint32_t min = 0;
  // The lead byte sets the number of continuation bytes and the smallest code point that length
  // may encode. For example, C0 80 decodes to 0, which is below min 0x80, so it is refused as
  // overlong.
  if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; min = 0x10000; }
  else return false;
  // Refuses a sequence cut off by the end of the text: its last continuation byte is s[i + n],
  // which must lie below size.
  if (i + static_cast<size_t>(n) >= s.size()) return false;
  for (int k = 1; k <= n; ++k) {
    unsigned char d = byte(i + k);
    if ((d & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Surrogates D800 to DFFF and values past 10FFFF are refused even when their bytes are well
  // formed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += static_cast<size_t>(n) + 1;
  return true;
}

// Encodes one code point as one to four bytes. For example, U+00B0 takes the two-byte branch and
// gives C2 B0. Callers pass values already limited to 10FFFF.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ASCII only: a byte of a multi-byte character can neither start nor continue a name.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a character that is not hex, and every caller checks for a negative result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal text to the nearest f32 (no detour through double); beyond the range
// an infinity, below it a zero, each with the sign.
Result<float> parse_float_text(std::string_view text) {
  bool negative = false;
  // std::from_chars refuses a leading '+', so the sign is removed here and applied at the end.
  // This also gives -0 and overflowing negative values their sign.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  float v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // The whole text must be consumed, so "1.5x" fails.
  if (p != text.data() + text.size()) return err("bad number");
  // On result_out_of_range, v is left unchanged. The direction is worked out from the text
  // instead: the place of the first nonzero digit plus the written exponent.
  if (ec == std::errc::result_out_of_range) {
    // Decide the direction by the decimal exponent of the first significant digit.
    long exp10 = 0;
    size_t e = text.find_first_of("eE");
    std::string_view mant = text.substr(0, e);
    if (e != std::string_view::npos) {
      long x = 0;
      std::string_view es = text.substr(e + 1);
      bool eneg = !es.empty() && es[0] == '-';
      if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
      // The exponent is clamped at 100000 so that a long run of digits cannot overflow long.
      for (char c : es) x = std::min<long>(x * 10 + (c - '0'), 100000);
      exp10 = eneg ? -x : x;
    }
    size_t dot = mant.find('.');
    std::string_view intpart = mant.substr(0, dot);
    size_t first = intpart.find_first_not_of('0');
    if (first != std::string_view::npos) {
      // For "123e40", the integer part has 3 significant digits, so exp10 = 40 + 2 = 42 and the
      // result is infinity. For "0.00012e-50", the first nonzero digit is the fourth after the
      // point, so exp10 = -50 - 4 = -54 and the result is zero.
      exp10 += static_cast<long>(intpart.size() - first) - 1;
    } else if (dot != std::string_view::npos) {
      std::string_view frac = mant.substr(dot + 1);
      size_t nz = frac.find_first_not_of('0');
      exp10 += nz == std::string_view::npos ? -100000 : -static_cast<long>(nz) - 1;
    }
    v = exp10 > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc()) {
    return err("bad number");
  }
  return negative ? -v : v;
}

// text holds the spelling of names and numbers, and the decoded contents of strings and chars. f
// holds the value of Float tokens only.
struct Token {
  enum class Kind { End, LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Colon, Ident, Int, Float, Str, Char };
  Kind kind = Kind::End;
  std::string text;
  float f = 0;

  // A bare name: an identifier, including inf and NaN, which read as floats
  // where a value stands but are names where a key does.
  bool is_name() const {
    return kind == Kind::Ident || (kind == Kind::Float && (text == "inf" || text == "NaN"));
  }
};

// s_ is a view, so the parsed text must outlive the Parser. pos_ is the only state, and peek and
// parens save and restore it to look ahead.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // After the value, only whitespace and comments may remain: "1 2" fails with unexpected text
  // after the value.
  Result<Value> parse_all() {
    auto v = value(0);
    if (!v.ok()) return v;
    auto t = next();
    if (!t.ok()) return err(t.error());
    if (t->kind != Token::Kind::End) return err(where("unexpected text after the value"));
    return v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;

  // Positions are byte offsets into the UTF-8 text at the point where scanning stopped. That can
  // be past the start of the token at fault.
  std::string where(std::string_view what) const { return fmt::format("{} at byte {}", what, pos_); }

  // Whitespace and comments; fails on an unterminated block comment.
  Status skip() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        pos_ += 2;
        int level = 1;
        while (level > 0) {
          // Two bytes are needed for the comparison, so with one byte left no closer can follow.
          if (pos_ + 1 >= s_.size()) return err(where("unterminated block comment"));
          if (s_[pos_] == '/' && s_[pos_ + 1] == '*') { ++level; pos_ += 2; }
          else if (s_[pos_] == '*' && s_[pos_ + 1] == '/') { --level; pos_ += 2; }
          else ++pos_;
        }
      } else {
        break;
      }
    }
    return {};
  }

  Result<Token> next() {
    if (auto st = skip(); !st.ok()) return err(st.error());
    Token t;
    // At the end of the text an End token with empty text is returned, not an error.
    if (pos_ >= s_.size()) return t;
    char c = s_[pos_];
    switch (c) {
      case '(': ++pos_; t.kind = Token::Kind::LParen; return t;
      case ')': ++pos_; t.kind = Token::Kind::RParen; return t;
      case '[': ++pos_; t.kind = Token::Kind::LBracket; return t;
      case ']': ++pos_; t.kind = Token::Kind::RBracket; return t;
      case '{': ++pos_; t.kind = Token::Kind::LBrace; return t;
      case '}': ++pos_; t.kind = Token::Kind::RBrace; return t;
      case ',': ++pos_; t.kind = Token::Kind::Comma; return t;
      case ':': ++pos_; t.kind = Token::Kind::Colon; return t;
      case '"': return string_token();
      case '\'': return char_token();
      default: break;
    }
    // A sign starts a number even when a word follows, so -inf and +NaN come from number_token.
    if (c == '+' || c == '-' || is_digit(c)) return number_token();
    if (is_ident_start(c)) {
      size_t start = pos_;
      while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
      t.text = std::string(s_.substr(start, pos_ - start));
      // Bare inf and NaN become Float tokens but keep their text, so is_name can still accept them
      // as keys.
      if (t.text == "inf" || t.text == "NaN") {
        t.kind = Token::Kind::Float;
        t.f = t.text == "inf" ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        return t;
      }
      t.kind = Token::Kind::Ident;
      return t;
    }
    return err(where("unexpected character"));
  }

  Result<Token> number_token() {
    Token t;
    size_t start = pos_;
    bool negative = false;
    if (s_[pos_] == '+' || s_[pos_] == '-') {
      negative = s_[pos_] == '-';
      ++pos_;
    }
    // After a sign, only the words inf and NaN are accepted: "-foo" is a bad number.
    if (pos_ < s_.size() && is_ident_start(s_[pos_])) {
      size_t id = pos_;
      while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
      std::string_view word = s_.substr(id, pos_ - id);
      t.kind = Token::Kind::Float;
      if (word == "inf") t.f = std::numeric_limits<float>::infinity();
      else if (word == "NaN") t.f = std::numeric_limits<float>::quiet_NaN();
      else return err(where("bad number"));
      if (negative) t.f = -t.f;
      t.text = std::string(s_.substr(start, pos_ - start));
      return t;
    }
    size_t digits = pos_;
    while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    // At least one digit must follow the sign, so "-" alone and "+.5" fail here.
    if (pos_ == digits) return err(where("bad number"));
    bool is_float = false;
    // A point makes the token a float even without fraction digits: "1." is read as 1.0.
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      size_t exp = pos_;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
      if (pos_ == exp) return err(where("bad number exponent"));
    }
    // A number that runs straight into a letter, a digit or a point is refused, as in "1.2.3",
    // "12abc" and "1e5x".
    if (pos_ < s_.size() && (is_ident_char(s_[pos_]) || s_[pos_] == '.')) return err(where("bad number"));
    t.text = std::string(s_.substr(start, pos_ - start));
    // Integers are not converted here. Their text goes into the Value, so to_u64 can read all 64
    // bits and to_f32 can round straight to float.
    if (!is_float) {
      t.kind = Token::Kind::Int;
      return t;
    }
    t.kind = Token::Kind::Float;
    auto f = parse_float_text(t.text);
    if (!f.ok()) return err(where(f.error()));
    t.f = *f;
    return t;
  }

  // One escape after a backslash, inside a string or a char literal.
  Status escape(std::string& out) {
    if (pos_ >= s_.size()) return err(where("unterminated escape"));
    char c = s_[pos_++];
    switch (c) {
      case '0': out += '\0'; return {};
      case 't': out += '\t'; return {};
      case 'n': out += '\n'; return {};
      case 'r': out += '\r'; return {};
      case 'b': out += '\b'; return {};
      case 'f': out += '\f'; return {};
      case '"': out += '"'; return {};
      case '\'': out += '\''; return {};
      case '\\': out += '\\'; return {};
      case '/': out += '/'; return {};
      case 'u': {
        uint32_t cp = 0;
        int count = 0;
        if (pos_ < s_.size() && s_[pos_] == '{') {
          ++pos_;
          while (pos_ < s_.size() && s_[pos_] != '}') {
            int h = hex_value(s_[pos_]);
            if (h < 0 || ++count > 6) return err(where("bad unicode escape"));
            cp = cp * 16 + static_cast<uint32_t>(h);
            ++pos_;
          }
          // Fails when the closing brace never comes or the braces hold nothing.
          if (pos_ >= s_.size() || count == 0) return err(where("bad unicode escape"));
          ++pos_;
        } else {
          for (; count < 4; ++count) {
            int h = pos_ < s_.size() ? hex_value(s_[pos_]) : -1;
            if (h < 0) return err(where("bad unicode escape"));
            cp = cp * 16 + static_cast<uint32_t>(h);
            ++pos_;
          }
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return err(where("bad unicode escape"));
        append_utf8(out, cp);
        return {};
      }
      default: return err(where("unknown escape"));
    }
  }

  // Bytes between the quotes are copied unchanged, newlines included. parse has already checked
  // that they are UTF-8.
  Result<Token> string_token() {
    Token t;
    t.kind = Token::Kind::Str;
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= s_.size()) return err(where("unterminated string"));
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return t;
      }
      if (c == '\\') {
        ++pos_;
        if (auto st = escape(t.text); !st.ok()) return err(st.error());
        continue;
      }
      t.text += c;
      ++pos_;
    }
  }

  // A char is one escape or one code point, kept as its UTF-8 bytes. '' fails as a bad char, and
  // 'ab' fails because the closing quote must follow the first character.
  Result<Token> char_token() {
    Token t;
    t.kind = Token::Kind::Char;
    ++pos_;
    if (pos_ >= s_.size()) return err(where("unterminated char"));
    if (s_[pos_] == '\\') {
      ++pos_;
      if (auto st = escape(t.text); !st.ok()) return err(st.error());
    } else {
      uint32_t cp = 0;
      size_t i = pos_;
      if (!decode_utf8(s_, i, cp) || cp == '\'') return err(where("bad char"));
      t.text = std::string(s_.substr(pos_, i - pos_));
      pos_ = i;
    }
    if (pos_ >= s_.size() || s_[pos_] != '\'') return err(where("unterminated char"));
    ++pos_;
    return t;
  }

  // Lexes the next token and rewinds. A lexing error is still returned to the caller.
  Result<Token> peek() {
    size_t save = pos_;
    auto t = next();
    pos_ = save;
    return t;
  }

  // Comma-separated elements up to `close`; a trailing comma is accepted, two
  // elements without a comma are not.
  template <class F>
  Status sequence(Token::Kind close, F&& element) {
    // "[1, 2,]" ends at the peeked bracket after the trailing comma. "[1 2]" fails with expected a
    // comma, and "[,]" fails in element because a comma is not a value.
    while (true) {
      auto t = peek();
      if (!t.ok()) return err(t.error());
      if (t->kind == close) {
        // peek just lexed this token at the same position, so this next returns the same token and
        // cannot fail.
        next();
        return {};
      }
      if (auto st = element(); !st.ok()) return st;
      auto sep = next();
      if (!sep.ok()) return err(sep.error());
      if (sep->kind == close) return {};
      if (sep->kind != Token::Kind::Comma) return err(where("expected a comma"));
    }
  }

  // depth counts the enclosing containers, and the check runs before lexing. The top value is at
  // depth 0, so nesting may go kMaxDepth - 1 levels below it.
  Result<Value> value(int depth) {
    if (depth + 1 > kMaxDepth) return err(where("nesting too deep"));
    auto tr = next();
    if (!tr.ok()) return err(tr.error());
    Token t = std::move(*tr);
    Value v;
    switch (t.kind) {
      case Token::Kind::Int: v.kind = Value::Kind::Int; v.text = std::move(t.text); return v;
      case Token::Kind::Float: v.kind = Value::Kind::Float; v.f = t.f; return v;
      case Token::Kind::Str: v.kind = Value::Kind::Str; v.text = std::move(t.text); return v;
      case Token::Kind::Char: v.kind = Value::Kind::Char; v.text = std::move(t.text); return v;
      // A bare parenthesis starts an unnamed record or tuple, whose name stays empty.
      case Token::Kind::LParen: return parens(std::string(), depth);
      case Token::Kind::LBracket: {
        v.kind = Value::Kind::List;
        auto st = sequence(Token::Kind::RBracket, [&]() -> Status {
          auto e = value(depth + 1);
          if (!e.ok()) return err(e.error());
          v.items.push_back(std::move(*e));
          return {};
        });
        if (!st.ok()) return err(st.error());
        return v;
      }
      // Keys may be any value. They are stored alternately with their values in items, so {a: 1}
      // gives items [Ident a, Int 1]. Duplicate keys are kept.
      case Token::Kind::LBrace: {
        v.kind = Value::Kind::Map;
        auto st = sequence(Token::Kind::RBrace, [&]() -> Status {
          auto k = value(depth + 1);
          if (!k.ok()) return err(k.error());
          auto colon = next();
          if (!colon.ok()) return err(colon.error());
          if (colon->kind != Token::Kind::Colon) return err(where("expected a colon"));
          auto e = value(depth + 1);
          if (!e.ok()) return err(e.error());
          v.items.push_back(std::move(*k));
          v.items.push_back(std::move(*e));
          return {};
        });
        if (!st.ok()) return err(st.error());
        return v;
      }
      // true and false become Bool only as bare words. A name followed directly by a parenthesis
      // becomes a named record or tuple, as in Vec(1, 2).
      case Token::Kind::Ident: {
        if (t.text == "true" || t.text == "false") {
          v.kind = Value::Kind::Bool;
          v.b = t.text == "true";
          return v;
        }
        auto p = peek();
        if (!p.ok()) return err(p.error());
        if (p->kind == Token::Kind::LParen) {
          next();
          return parens(std::move(t.text), depth);
        }
        v.kind = Value::Kind::Ident;
        v.text = std::move(t.text);
        return v;
      }
      default: return err(where("expected a value"));
    }
  }

  // After "(": a record when the first element is `ident :`, else a tuple.
  Result<Value> parens(std::string name, int depth) {
    Value v;
    v.name = std::move(name);
    v.kind = Value::Kind::Record;
    // Looks up to two tokens ahead and then rewinds. "()" is an empty record, "(x: 1)" is a
    // record, and "(x)" and "(1, 2)" are tuples.
    size_t save = pos_;
    auto first = next();
    if (!first.ok()) return err(first.error());
    bool record = first->kind == Token::Kind::RParen;
    // Names include bare inf and NaN, so "(inf: 1)" is a record with the key inf.
    if (first->is_name()) {
      auto colon = next();
      if (!colon.ok()) return err(colon.error());
      record = colon->kind == Token::Kind::Colon;
    }
    pos_ = save;
    if (!record) v.kind = Value::Kind::Tuple;
    auto st = sequence(Token::Kind::RParen, [&]() -> Status {
      if (!record) {
        auto e = value(depth + 1);
        if (!e.ok()) return err(e.error());
        v.items.push_back(std::move(*e));
        return {};
      }
      auto key = next();
      if (!key.ok()) return err(key.error());
      // Once the value is a record, every element must be key: value, so "(a: 1, 2)" fails with
      // expected a key.
      if (!key->is_name()) return err(where("expected a key"));
      auto colon = next();
      if (!colon.ok()) return err(colon.error());
      if (colon->kind != Token::Kind::Colon) return err(where("expected a colon"));
      auto e = value(depth + 1);
      if (!e.ok()) return err(e.error());
      // Fields keep their written order, and duplicate keys are kept.
      v.fields.emplace_back(std::move(key->text), std::move(*e));
      return {};
    });
    if (!st.ok()) return err(st.error());
    return v;
  }
};

}  // namespace

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  uint32_t cp = 0;
  while (i < s.size())
    if (!decode_utf8(s, i, cp)) return false;
  return true;
}

Result<Value> parse(std::string_view text) {
  // The whole text is checked as UTF-8 first, so the parser can copy string bytes without decoding
  // them.
  if (!valid_utf8(text)) return err("text is not valid UTF-8");
  return Parser(text).parse_all();
}

// Ints convert from their text, so "16777217" rounds once to the nearest float, 16777216.
Result<float> to_f32(const Value& v) {
  if (v.kind == Value::Kind::Float) return v.f;
  if (v.kind == Value::Kind::Int) return parse_float_text(v.text);
  return err("expected a number");
}

// Only Int values are accepted, and a leading + is allowed. "-1" fails because from_chars refuses
// a sign for unsigned types, and values past 2^64-1 fail as out of range.
Result<uint64_t> to_u64(const Value& v) {
  if (v.kind != Value::Kind::Int) return err("expected an unsigned integer");
  std::string_view t = v.text;
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  uint64_t out = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  if (ec != std::errc() || p != t.data() + t.size()) return err("expected an unsigned integer");
  return out;
}

std::string format_f32(float v) {
  if (std::isnan(v)) return std::signbit(v) ? "-NaN" : "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Zero keeps its sign and gets a point, so it is read back as a float rather than an Int.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  // Shortest round-trip digits, from the scientific form: "d.ddde-XX".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  std::string sign = sci[0] == '-' ? "-" : "";
  if (!sign.empty()) sci.erase(0, 1);
  size_t e = sci.find('e');
  int exp = std::stoi(sci.substr(e + 1));
  std::string mantissa = sci.substr(0, e);
  float a = std::fabs(v);
  // Outside [1e-4, 1e16), the scientific digits are kept with a bare exponent: 1e20 gives "1e20"
  // and 1.5e-5 gives "1.5e-5".
  if (a < 1e-4f || a >= 1e16f) return sign + mantissa + "e" + std::to_string(exp);
  std::string digits = mantissa;
  // digits holds only the significant digits, so the mantissa "1.25" becomes "125".
  if (digits.size() > 1) digits.erase(1, 1);  // drop the point
  std::string out;
  // 125 is 1.25e+02, so int_len is 3, equal to the digit count, giving "125.0". 1500 is padded to
  // "1500.0", and 12.5 splits into "12.5".
  if (exp >= 0) {
    size_t int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out = digits + std::string(int_len - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    // 0.0025 is 2.5e-03, so two zeros follow the point and then the digits, giving "0.0025".
    out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  return sign + out;
}

// Escapes quotes, backslashes and the control characters the parser knows. Each byte that fails to
// decode is replaced by U+FFFD, and the scan resumes at the next byte.
void append_quoted(std::string& out, std::string_view utf8) {
  out += '"';
  size_t i = 0;
  while (i < utf8.size()) {
    size_t start = i;
    uint32_t cp = 0;
    if (!decode_utf8(utf8, i, cp)) {
      cp = 0xFFFD;
      i = start + 1;
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (cp) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (needs_unicode_escape(cp)) fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", cp);
        else out.append(utf8.substr(start, i - start));
    }
  }
  out += '"';
}

}  // namespace kvx::notation
