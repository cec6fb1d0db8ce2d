// JSON number forms, the texts of refused values, and the nesting check of command arguments.
#include "core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace corvanthel {
namespace {

// Builds the document from the reader's events; each open object keeps an index of its keys.
class LinearBuilder {
 public:
  using Members = Json::object_t::Container;

  // Moves the root out, so it is called once, after the reader has finished.
  Json take() { return std::move(root_); }

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
  bool string(Json::string_t& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return add(Json(Json::binary_t(std::move(value)))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& value) {
    key_ = std::move(value);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& fault) {
    // Throwing with the fault's own type gives callers of parse_json the exception they would
    // catch from Json::parse, and a half-built root is never returned.
    throw fault;
  }

 private:
  struct Open {
    // Points into the parent container. It stays valid because a parent gains no element while a
    // child of it is still open; the next sibling arrives only after close().
    Json* value = nullptr;
    std::unordered_map<std::string, std::size_t> positions;  // objects only
  };

  // Stores a value where the reader currently stands (the root, the end of the open array, or
  // under the last key of the open object) and returns its final address, which open() needs to
  // fill a container in place.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& top = open_.back();
    if (top.value->is_array()) {
      top.value->get_ref<Json::array_t&>().push_back(std::move(value));
      return &top.value->get_ref<Json::array_t&>().back();
    }
    Members& members = top.value->get_ref<Json::object_t&>();
    // The index maps a key to its position in members. For {"a":1,"b":2,"a":3} it holds a=0 and
    // b=1; the second "a" finds 0 and overwrites there, giving {"a":3,"b":2}. try_emplace copies
    // key_, so it can still be moved from below.
    const auto [at, is_new] = top.positions.try_emplace(key_, members.size());
    if (!is_new) {
      members[at->second].second = std::move(value);
      return &members[at->second].second;
    }
    // Appends to the underlying vector directly; the ordered map's own insertion would walk all
    // members to look for the key.
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    // place() runs before the push, while the back of open_ is still the parent. The new container
    // is stored first, and later events go into it through the pointer.
    open_.push_back({.value = place(std::move(container)), .positions = {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Open> open_;
  std::string key_;
};

}  // namespace

Json parse_json(std::string_view text) {
  LinearBuilder builder;
  // The result can be ignored: every handler returns true, and a fault leaves by exception.
  Json::sax_parse(text, &builder);
  return builder.take();
}

Json progress_json(float value) {
  if (!std::isfinite(value)) {
    return nullptr;
  }
  // The float's shortest decimal text, read back as a double, is written by the serialiser as
  // that same text (plus ".0" for whole values).
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string shortest(buffer, written.ptr);
  // Widening the float directly would expose its binary error: 0.1f becomes 0.10000000149011612 as
  // a double, whereas going through the text "0.1" gives 0.1.
  return std::strtod(shortest.c_str(), nullptr);
}

bool append_json_string(std::string& out, std::string_view text) {
  // Checked before the first append, so a refusal leaves out untouched.
  if (!text::is_valid_utf8(text)) {
    return false;
  }
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes from 0x7F up pass unescaped, which keeps multi-byte characters whole. Plain bytes are
    // only counted here and copied as one run at the next escape or at the end.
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
  // No point means a whole value: 3 is written as "3" and becomes "3.0".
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
    // A text without the tag, or without its closing "] ", is returned whole.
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
        // Skips the escaped character, so \" does not end the string. After a final backslash, i
        // passes the end and the loop stops.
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
      // Bracket kinds are not matched, and a surplus closing one is ignored, since the unsigned
      // depth would wrap below zero.
      --depth;
    }
  }
  return deepest;
}

Result<void> check_argument_depth(std::string_view json_text, std::size_t envelope_levels) {
  const std::size_t allowed = kMaxArgumentDepth + envelope_levels;
  // Counting may stop at allowed + 1, which is enough to decide. With one envelope level, allowed
  // is 65: depth 65 passes and 66 is refused.
  if (json_nesting_depth(json_text, allowed) > allowed) {
    return make_error("The command's arguments are nested too deeply.");
  }
  return ok_result();
}

}  // namespace corvanthel
