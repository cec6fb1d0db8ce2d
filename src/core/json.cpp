// JSON number forms, the texts of refused values, and the nesting check of command arguments.
#include "core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/text.hpp"

namespace corvanthel {

Json progress_json(float value) {
  if (!std::isfinite(value)) {
    return nullptr;
  }
  // The float's shortest decimal text, read back as a double, is written by the serialiser as
  // that same text (plus ".0" for whole values).
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string shortest(buffer, written.ptr);
  return std::strtod(shortest.c_str(), nullptr);
}

bool append_json_string(std::string& out, std::string_view text) {
  if (!text::is_valid_utf8(text)) {
    return false;
  }
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      continue;
    }
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    }
  }
  out.append(text.substr(run));
  out += '"';
  return true;
}

std::string json_float_text(double value) {
  if (!std::isfinite(value)) {
    return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  }
  // The fixed form of the shortest round trip: the largest double has 309 digits, the
  // smallest denormal 324 places after the point.
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string out(buffer, written.ptr);
  if (out.find('.') == std::string::npos) {
    out += ".0";
  }
  return out;
}

std::string json_missing_field_text(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string json_invalid_length_text(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string json_fault_text(const nlohmann::json::exception& fault) {
  std::string_view what = fault.what();
  if (what.starts_with("[json.exception.")) {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
  }
  return std::string(what);
}

std::size_t json_nesting_depth(std::string_view text, std::size_t stop_after) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool is_in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        is_in_string = false;
      }
      continue;
    }
    if (c == '"') {
      is_in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > stop_after) {
        return deepest;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

Result<void> check_argument_depth(std::string_view json_text, std::size_t envelope_levels) {
  const std::size_t allowed = kMaxArgumentDepth + envelope_levels;
  if (json_nesting_depth(json_text, allowed) > allowed) {
    return make_error("The command's arguments are nested too deeply.");
  }
  return ok_result();
}

}  // namespace corvanthel
