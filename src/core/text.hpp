// Text rules shared by the core: Unicode trimming, ASCII folding, lossy path text, line reading.
#pragma once

#include <filesystem>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::text {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// The reason a read file is refused when it is not.
inline constexpr const char* kInvalidUtf8Text = "stream did not contain valid UTF-8";

// Appends one code point (at most U+10FFFF, not a surrogate) in UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Replaces every ill-formed UTF-8 sequence by U+FFFD (maximal subparts, as the Unicode standard
// recommends); valid text is returned unchanged.
std::string to_valid_utf8_lossy(std::string_view bytes);

// True for the characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Trims Unicode white space from both ends of UTF-8 text. Ill-formed bytes are never white space.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// ASCII-only case folding: bytes A-Z become a-z, nothing else changes.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_iends_with(std::string_view text, std::string_view suffix);

// The path as text for the page: invalid UTF-8 becomes U+FFFD, nothing else changes.
std::string path_to_text(const std::filesystem::path& path);

// Splits at "\n", drops a "\r" right before it; a last line without "\n" counts.
std::vector<std::string_view> split_lines(std::string_view text);

// One meaningful line of the program's own line-based texts: trimmed, and neither empty
// nor beginning with "#" or ";".
struct KeyValueLine {
  std::string key;
  std::string value;
};

// Lines that are trimmed, not empty and not comments, in order.
std::vector<std::string_view> content_lines(std::string_view text);

// Splits a content line at its first "=", key and value trimmed; false when there is no "=".
bool split_key_value(std::string_view line, KeyValueLine& out);

// A whole key=value text read into a sorted map; later duplicates win.
std::map<std::string, std::string> parse_key_value_text(std::string_view text);

// Splits at every ",", trims each piece of Unicode white space and drops the empty ones.
std::vector<std::string> split_comma_list(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// Replaces every occurrence of `from` (non-empty) by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Drops every '"' at either end: `""a"` becomes `a`, and quotes need not pair.
std::string_view strip_double_quotes(std::string_view value);

// An optional "+", then one or more ASCII digits, at most 4294967295; nothing else around it.
std::optional<std::uint32_t> parse_unsigned_32(std::string_view digits);
// An optional "+" or "-", then one or more ASCII digits, within the signed 32-bit range.
std::optional<std::int32_t> parse_signed_32(std::string_view digits);

}  // namespace corvanthel::text
