// Strict JSON: a small recursive reader that keeps the position of every fault.
#include "core/strict_json.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/text.hpp"

namespace corvanthel {
namespace {

constexpr int kDeepestNesting = 256;
constexpr const char* kEndOfTextProblem = "unexpected end of text";
constexpr const char* kLoneSurrogateProblem = "lone surrogate in \\u escape";

// `what` followed by the line and column (counted in characters) of byte `position`.
std::string position_text(std::string_view text, std::string_view what, size_t position) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < position && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      // UTF-8 continuation bytes have the form 10xxxxxx and add no column, so a two-byte letter
      // counts as one character.
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return std::string(what) + " at line " + std::to_string(line) + ", column " +
         std::to_string(column);
}

// The position after the white space from `at` on.
size_t after_space(std::string_view text, size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
    ++at;
  }
  return at;
}

// The position after the decimal digits from `at` on.
size_t after_digits(std::string_view text, size_t at) {
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    ++at;
  }
  return at;
}

// The four hex digits at `at`; none when fewer are there.
std::optional<unsigned> hex4_at(std::string_view text, size_t at) {
  if (at + 4 > text.size()) {
    return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
  // The end must be reached as well, since std::from_chars stops quietly at the first non-hex
  // character: "12G4" would otherwise read as 0x12.
  if (error != std::errc() || end != text.data() + at + 4) {
    return std::nullopt;
  }
  return value;
}

// The character a one-letter escape stands for; none for "u" and for what is no escape.
std::optional<char> simple_escape(char kind) {
  switch (kind) {
    case '"':
    case '\\':
    case '/':
      return kind;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

// A number's text as JSON: an integer as a signed, else an unsigned 64-bit value where it
// fits, anything else as a double; none when even a double cannot hold it.
std::optional<Json> number_json(std::string_view number, bool is_integer) {
  const char* first = number.data();
  const char* last = number.data() + number.size();
  // 9223372036854775808 is one past the signed range and becomes unsigned; 18446744073709551616
  // fits neither type and falls through to a double, losing exactness. Checking only the error
  // code is enough because read_number has already checked the form.
  if (is_integer) {
    std::int64_t signed_value = 0;
    if (std::from_chars(first, last, signed_value).ec == std::errc()) {
      return Json(signed_value);
    }
    std::uint64_t unsigned_value = 0;
    if (std::from_chars(first, last, unsigned_value).ec == std::errc()) {
      return Json(unsigned_value);
    }
  }
  double value = 0;
  // Reached by numbers such as 1e400, and by integers of several hundred digits.
  if (std::from_chars(first, last, value).ec != std::errc()) {
    return std::nullopt;
  }
  return Json(value);
}

// Reads one text once, moving `at_` forward. Each read method starts with `at_` on the first
// character of its value and leaves it just past the last. An empty result means `fault_` is
// already set, so callers pass it up without calling fail again, which keeps the innermost
// position. The text is only viewed and must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<Json> read_document() {
    skip_space();
    std::optional<Json> value = read_value(0);
    if (!value) {
      return make_error(fault_);
    }
    skip_space();
    // One value is the whole document, so "1 2" is refused at the 2.
    if (at_ < text_.size()) {
      return make_error(position_text(text_, "unexpected text after the value", at_));
    }
    return std::move(*value);
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  std::string fault_;

  // Returning std::nullopt_t lets one call serve as the return value of methods with different
  // optional types.
  std::nullopt_t fail(std::string_view what, size_t position) {
    fault_ = position_text(text_, what, position);
    return std::nullopt;
  }
  std::nullopt_t fail(std::string_view what) { return fail(what, at_); }

  void skip_space() { at_ = after_space(text_, at_); }

  bool take(char expected) {
    if (at_ < text_.size() && text_[at_] == expected) {
      ++at_;
      return true;
    }
    return false;
  }

  std::optional<Json> read_value(int depth) {
    // Must come before the switch, which reads the character at `at_`.
    if (at_ >= text_.size()) {
      return fail(kEndOfTextProblem);
    }
    // Bounds the recursion and so the stack. The outermost value has depth 0 and each level adds
    // one: 257 nested arrays pass when the innermost is empty, and any value inside that one is
    // refused.
    if (depth > kDeepestNesting) {
      return fail("nesting too deep");
    }
    switch (text_[at_]) {
      case '{':
        return read_object(depth);
      case '[':
        return read_array(depth);
      case '"': {
        auto value = read_string();
        if (!value) {
          return std::nullopt;
        }
        return Json(std::move(*value));
      }
      case 't':
        return read_literal("true", Json(true));
      case 'f':
        return read_literal("false", Json(false));
      case 'n':
        return read_literal("null", Json(nullptr));
      default:
        // Everything else lands here, so a stray character is reported as "expected a value"; that
        // is also how the "]" in "[1,]" is refused.
        return read_number();
    }
  }

  std::optional<Json> read_literal(std::string_view word, Json value) {
    // substr stops at the end of the text, so a cut-off "tru" compares unequal without reading
    // past it.
    if (text_.substr(at_, word.size()) != word) {
      return fail("invalid literal");
    }
    at_ += word.size();
    return value;
  }

  std::optional<Json> read_object(int depth) {
    ++at_;
    Json object = Json::object();
    // Kept beside the object because assigning to an existing key would silently replace its
    // value.
    std::set<std::string> keys;
    skip_space();
    if (take('}')) {
      return object;
    }
    while (true) {
      skip_space();
      // Also refuses a trailing comma: after the one in {"a":1,} a key has to follow, not "}".
      if (at_ >= text_.size() || text_[at_] != '"') {
        return fail(at_ >= text_.size() ? kEndOfTextProblem : "expected a key string");
      }
      const size_t key_at = at_;
      auto key = read_string();
      if (!key) {
        return std::nullopt;
      }
      if (!keys.insert(*key).second) {
        return fail("repeated key " + Json(*key).dump(), key_at);
      }
      skip_space();
      if (!take(':')) {
        return fail("expected ':'");
      }
      skip_space();
      auto value = read_value(depth + 1);
      if (!value) {
        return std::nullopt;
      }
      object[*key] = std::move(*value);
      skip_space();
      if (take('}')) {
        return object;
      }
      if (!take(',')) {
        return fail(at_ >= text_.size() ? kEndOfTextProblem : "expected ',' or '}'");
      }
    }
  }

  std::optional<Json> read_array(int depth) {
    ++at_;
    Json array = Json::array();
    skip_space();
    if (take(']')) {
      return array;
    }
    while (true) {
      skip_space();
      auto value = read_value(depth + 1);
      if (!value) {
        return std::nullopt;
      }
      array.push_back(std::move(*value));
      skip_space();
      if (take(']')) {
        return array;
      }
      if (!take(',')) {
        return fail(at_ >= text_.size() ? kEndOfTextProblem : "expected ',' or ']'");
      }
    }
  }

  // The code point of a \u escape, the low half of a surrogate pair included; the escape's
  // backslash is at `escape_at`, its digits next.
  std::optional<char32_t> read_unicode_escape(size_t escape_at) {
    const std::optional<unsigned> unit = hex4_at(text_, at_);
    if (!unit) {
      return fail("invalid \\u escape", escape_at);
    }
    at_ += 4;
    char32_t code = *unit;
    // A low half with no high half before it is no character and has no UTF-8 form.
    if (code >= 0xDC00 && code <= 0xDFFF) {
      return fail(kLoneSurrogateProblem, escape_at);
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (!(take('\\') && take('u'))) {
        return fail(kLoneSurrogateProblem, escape_at);
      }
      const std::optional<unsigned> low = hex4_at(text_, at_);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        return fail(kLoneSurrogateProblem, escape_at);
      }
      at_ += 4;
      code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
    }
    return code;
  }

  std::optional<std::string> read_string() {
    const size_t start = at_;
    ++at_;
    std::string out;
    while (true) {
      if (at_ >= text_.size()) {
        return fail("unterminated string", start);
      }
      // Made unsigned so that bytes from 0x80 up, parts of UTF-8 characters, do not compare as
      // negative and get refused as control characters.
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        ++at_;
        break;
      }
      if (byte < 0x20) {
        return fail("control character in a string");
      }
      if (byte != '\\') {
        out.push_back(static_cast<char>(byte));
        ++at_;
        continue;
      }
      const size_t escape_at = at_;
      ++at_;
      if (at_ >= text_.size()) {
        return fail("unterminated string", start);
      }
      // Steps past the letter at once, so for "u" the position is on the first hex digit, as
      // read_unicode_escape expects.
      const char kind = text_[at_++];
      if (const std::optional<char> escaped = simple_escape(kind)) {
        out.push_back(*escaped);
      } else if (kind != 'u') {
        return fail("invalid escape", escape_at);
      } else if (const std::optional<char32_t> code = read_unicode_escape(escape_at)) {
        text::append_utf8(out, *code);
      } else {
        // read_unicode_escape has already recorded the fault.
        return std::nullopt;
      }
    }
    // Bytes were copied one at a time, so whether they form whole characters can be judged only
    // now. The fault names the start of the string, not the bad byte.
    if (!text::is_valid_utf8(out)) {
      return fail("string is not valid UTF-8", start);
    }
    return out;
  }

  bool take_digits() {
    const size_t start = at_;
    at_ = after_digits(text_, at_);
    return at_ > start;
  }

  std::optional<Json> read_number() {
    const size_t start = at_;
    take('-');
    // A leading zero ends the integer part, so "01" reads as 0 and the 1 is then refused by
    // whoever expects a comma, a bracket or the end.
    if (take('0')) {
      // no further integer digits after a leading zero
    } else if (!take_digits()) {
      return fail("expected a value", start);
    }
    bool is_integer = true;
    if (take('.')) {
      is_integer = false;
      if (!take_digits()) {
        return fail("expected digits after '.'");
      }
    }
    if (take('e') || take('E')) {
      // An exponent alone makes a double: 1e2 is stored as 100.0, not as the integer 100.
      is_integer = false;
      // Accepts at most one sign; in "1e+-2" the minus is left over and fails the digit check.
      if (!take('+')) {
        take('-');
      }
      if (!take_digits()) {
        return fail("expected digits in the exponent");
      }
    }
    std::optional<Json> value = number_json(text_.substr(start, at_ - start), is_integer);
    if (!value) {
      return fail("number out of range", start);
    }
    return value;
  }
};

}  // namespace

Result<Json> parse_strict_json(std::string_view text) { return Reader(text).read_document(); }

}  // namespace corvanthel
