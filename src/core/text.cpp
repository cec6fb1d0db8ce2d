// Text rules shared by the whole core.
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvanthel::text {
namespace {

// Checks, repairs and cuts up UTF-8 text and parses small line-based formats and numbers. Decoding
// rests on decode_one, which reports how many bytes it consumed even for ill-formed input, so the
// scanning loops that use it move forward. Validation and lossy repair share valid_utf8_length,
// while trimming decodes from either end. The line, key=value and comma readers build on trim.
// Functions that return string_view point into the caller's text, so that text must outlive the
// result.
struct Decoded {
  char32_t code_point = 0;
  size_t length = 1;  // bytes consumed: the whole sequence, or the maximal ill-formed subpart
  bool is_valid = false;
};

// Decodes one UTF-8 sequence at the start of `bytes` (which is not empty).
Decoded decode_one(std::string_view bytes) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  size_t needed = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code_point = 0;
  // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so these leads,
  // like stray continuation bytes, fall to the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code_point = lead & 0x0F;
    // Only the second byte has a narrowed range. After E0 it starts at A0 to shut out overlong
    // forms, and after ED it ends at 9F to shut out surrogates. F0 and F4 below do the same for
    // overlong forms and for values past U+10FFFF.
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return {0xFFFD, 1, false};
  }
  size_t i = 1;
  for (; i <= needed; ++i) {
    if (i >= bytes.size()) {
      return {0xFFFD, i, false};
    }
    const unsigned char next = byte(i);
    const unsigned char lo = (i == 1) ? low : 0x80;
    const unsigned char hi = (i == 1) ? high : 0xBF;
    if (next < lo || next > hi) {
      // The offending byte is not counted, so it is decoded afresh. E2 82 41 gives length 2 here,
      // and the 41 then reads as "A".
      return {0xFFFD, i, false};
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, needed + 1, true};
}

// Length in bytes of the white-space character ending at `end`, or 0.
size_t white_space_before(std::string_view text, size_t end) {
  // A UTF-8 character is at most four bytes; try each possible start.
  for (size_t length = 1; length <= 4 && length <= end; ++length) {
    const size_t start = end - length;
    const Decoded d = decode_one(text.substr(start, length));
    // The sequence must fill the whole span. For a space followed by a stray 0x80, length 2
    // decodes just the space; without the length test the stray byte would be trimmed along with
    // it.
    if (d.is_valid && d.length == length) {
      return is_unicode_white_space(d.code_point) ? length : 0;
    }
  }
  return 0;
}

}  // namespace

// Nothing is checked here: the caller must pass a valid code point. U+00A0 takes the two-byte
// branch and becomes C2 A0; U+FFFD takes the three-byte branch and becomes EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// How many bytes from the start of `bytes` are valid text; ASCII runs are passed over a byte at
// a time without decoding.
size_t valid_utf8_length(std::string_view bytes) {
  // One top bit per byte, so the test gives the same answer in either byte order.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  size_t i = 0;
  while (i < bytes.size()) {
    // Eight ASCII bytes at a time.
    std::uint64_t word = 0;
    // The size test must come first, as it keeps the copy inside the text. memcpy is used because
    // the position need not be aligned for a 64-bit read.
    if (bytes.size() - i >= sizeof word &&
        (std::memcpy(&word, bytes.data() + i, sizeof word), (word & kHighBits) == 0)) {
      i += sizeof word;
      continue;
    }
    // Reached for the last few bytes, or when a later byte of the word is not ASCII.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode_one(bytes.substr(i));
    if (!d.is_valid) {
      return i;
    }
    i += d.length;
  }
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_length(bytes) == bytes.size(); }

std::string to_valid_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (true) {
    const size_t valid = valid_utf8_length(bytes.substr(i));
    out.append(bytes.substr(i, valid));
    i += valid;
    // Stopping at the end also guarantees decode_one a non-empty view below. Empty input returns
    // here on the first pass.
    if (i >= bytes.size()) {
      return out;
    }
    append_utf8(out, 0xFFFD);
    // Skips exactly the bytes that the one U+FFFD stands for: "a", FF, "b" becomes "a", U+FFFD,
    // "b".
    i += decode_one(bytes.substr(i)).length;
  }
}

// U+200B (zero width space) and U+FEFF are outside these ranges, so trimming leaves them in place.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_one(text.substr(i));
    if (!d.is_valid || !is_unicode_white_space(d.code_point)) {
      break;
    }
    i += d.length;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const size_t length = white_space_before(text, end);
    if (length == 0) {
      break;
    }
    end -= length;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so folding cannot damage them.
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Folding keeps the length, so unequal sizes settle the answer before two copies are made.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool ascii_iends_with(std::string_view text, std::string_view suffix) {
  // The size test keeps the unsigned subtraction from wrapping when the suffix is longer than the
  // text.
  return text.size() >= suffix.size() &&
         ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

std::string path_to_text(const std::filesystem::path& path) {
  return to_valid_utf8_lossy(path.native());
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool has_newline = end != std::string_view::npos;
    if (!has_newline) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    // A "\r" counts as part of the line end only before a "\n": "a\r\nb\r" gives "a" and "b\r".
    if (has_newline && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    // After a final "\n" start equals the size, so "a\n" is one line, not two.
    start = has_newline ? end + 1 : end;
  }
  return lines;
}

std::vector<std::string_view> content_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    // Tested after trimming, so an indented "#" line is skipped too; a "#" later in a line stays
    // part of it.
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

// Leaves `out` untouched when it returns false. "a=b=c" gives key "a" and value "b=c", and an
// empty key is accepted.
bool split_key_value(std::string_view line, KeyValueLine& out) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return false;
  }
  out.key = std::string(trim(line.substr(0, equals)));
  out.value = std::string(trim(line.substr(equals + 1)));
  return true;
}

std::map<std::string, std::string> parse_key_value_text(std::string_view text) {
  std::map<std::string, std::string> values;
  KeyValueLine pair;
  for (std::string_view line : content_lines(text)) {
    if (split_key_value(line, pair)) {
      values[pair.key] = pair.value;
    }
  }
  return values;
}

std::vector<std::string> split_comma_list(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // start may equal the size, for empty text or after a final comma; that empty piece is dropped,
  // and end + 1 then ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view piece = trim(text.substr(start, end - start));
    if (!piece.empty()) {
      pieces.emplace_back(piece);
    }
    start = end + 1;
  }
  return pieces;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t hit = text.find(from, start);
    // An empty `from` would match at start without moving on and loop forever, so the text is
    // returned unchanged.
    if (hit == std::string_view::npos || from.empty()) {
      out.append(text.substr(start));
      return out;
    }
    out.append(text.substr(start, hit - start));
    out.append(to);
    // The search resumes behind the match and never looks at inserted text, so `to` may contain
    // `from`. Replacing "aa" by "b" in "aaa" gives "ba".
    start = hit + from.size();
  }
}

std::string_view strip_double_quotes(std::string_view value) {
  while (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
  }
  while (!value.empty() && value.back() == '"') {
    value.remove_suffix(1);
  }
  return value;
}

std::optional<std::uint32_t> parse_unsigned_32(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so value is at most 4294967295 before the next multiplication and
    // 64 bits cannot overflow, however many digits follow.
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> parse_signed_32(std::string_view digits) {
  const bool is_negative = !digits.empty() && digits.front() == '-';
  if (is_negative) {
    digits.remove_prefix(1);
    // parse_unsigned_32 accepts a leading "+" itself, so "-+5" has to be refused here.
    if (!digits.empty() && digits.front() == '+') {
      return std::nullopt;
    }
  }
  const auto magnitude = parse_unsigned_32(digits);
  if (!magnitude) {
    return std::nullopt;
  }
  // Widened before negating, since the magnitude of -2147483648 does not fit a signed 32-bit
  // value. The range test then accepts "-2147483648" and refuses "2147483648".
  const std::int64_t value =
      is_negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace corvanthel::text
