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
    if (at_ < text_.size()) {
      return make_error(where("unexpected text after the value"));
    }
    return std::move(*value);
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  std::string fault_;

  std::string where(std::string_view what, size_t position) const {
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < position && i < text_.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text_[i]);
      if (byte == '\n') {
        ++line;
        column = 1;
      } else if ((byte & 0xC0) != 0x80) {
        ++column;
      }
    }
    return std::string(what) + " at line " + std::to_string(line) + ", column " +
           std::to_string(column);
  }
  std::string where(std::string_view what) const { return where(what, at_); }

  std::nullopt_t fail(std::string_view what, size_t position) {
    fault_ = where(what, position);
    return std::nullopt;
  }
  std::nullopt_t fail(std::string_view what) { return fail(what, at_); }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool take(char expected) {
    if (at_ < text_.size() && text_[at_] == expected) {
      ++at_;
      return true;
    }
    return false;
  }

  std::optional<Json> read_value(int depth) {
    if (at_ >= text_.size()) {
      return fail(kEndOfTextProblem);
    }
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
        return read_number();
    }
  }

  std::optional<Json> read_literal(std::string_view word, Json value) {
    if (text_.substr(at_, word.size()) != word) {
      return fail("invalid literal");
    }
    at_ += word.size();
    return value;
  }

  std::optional<Json> read_object(int depth) {
    ++at_;
    Json object = Json::object();
    std::set<std::string> keys;
    skip_space();
    if (take('}')) {
      return object;
    }
    while (true) {
      skip_space();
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

  std::optional<unsigned> read_hex4() {
    if (at_ + 4 > text_.size()) {
      return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
    if (error != std::errc() || end != text_.data() + at_ + 4) {
      return std::nullopt;
    }
    at_ += 4;
    return value;
  }

  std::optional<std::string> read_string() {
    const size_t start = at_;
    ++at_;
    std::string out;
    while (true) {
      if (at_ >= text_.size()) {
        return fail("unterminated string", start);
      }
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
      const char kind = text_[at_++];
      switch (kind) {
        case '"':
        case '\\':
        case '/':
          out.push_back(kind);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) {
            return fail("invalid \\u escape", escape_at);
          }
          char32_t code = *unit;
          if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail(kLoneSurrogateProblem, escape_at);
          }
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (!(take('\\') && take('u'))) {
              return fail(kLoneSurrogateProblem, escape_at);
            }
            auto low = read_hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
              return fail(kLoneSurrogateProblem, escape_at);
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          text::append_utf8(out, code);
          break;
        }
        default:
          return fail("invalid escape", escape_at);
      }
    }
    if (!text::is_valid_utf8(out)) {
      return fail("string is not valid UTF-8", start);
    }
    return out;
  }

  bool take_digits() {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      ++at_;
    }
    return at_ > start;
  }

  std::optional<Json> read_number() {
    const size_t start = at_;
    take('-');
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
      is_integer = false;
      if (!take('+')) {
        take('-');
      }
      if (!take_digits()) {
        return fail("expected digits in the exponent");
      }
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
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
    if (std::from_chars(first, last, value).ec != std::errc()) {
      return fail("number out of range", start);
    }
    return Json(value);
  }
};

}  // namespace

Result<Json> parse_strict_json(std::string_view text) { return Reader(text).read_document(); }

}  // namespace corvanthel
