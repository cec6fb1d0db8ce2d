// Job options as a tool declares them (key, kind, allowed values, default, the answer to every
// other value) and the one reader every request goes through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_records.hpp"
#include "core/jobs/job_request.hpp"
#include "core/result.hpp"

namespace corvanthel::jobs {

enum class OptionKind {
  text = 1,      // the text as sent
  choice,        // one of the declared texts, read as its code
  flag,          // true for one of the declared texts
  whole_number,  // an optional "+" and decimal digits
  folder,        // the request's output folder (request_output_folder)
};

// Where a declared value is sent.
enum class OptionSource {
  options = 1,          // the request's option map
  preset,               // the request's `preset`
  options_then_preset,  // the option, else the request's `preset`
};

// An allowed text and what it reads as.
struct OptionChoice {
  std::string_view text;
  int code = 0;
};

struct OptionDeclaration {
  std::string_view key;
  OptionKind kind = OptionKind::text;
  OptionSource source = OptionSource::options;
  // A second option key read when `key` is absent.
  std::string_view alias = {};
  // Spaces around the sent text are dropped before it is read.
  bool is_trimmed = false;
  // ASCII letters of the sent text are lowered (after trimming) before it is read.
  bool is_lowered = false;
  // Choice and flag texts match ignoring the case of ASCII letters.
  bool is_case_insensitive = false;
  // Choice: the allowed texts; flag: the texts that mean true.
  std::span<const OptionChoice> choices = {};
  // Absent: text `default_text`, choice `default_code`, flag `default_code != 0`, whole number
  // `default_number`.
  std::string_view default_text = {};
  int default_code = 0;
  std::uint64_t default_number = 0;
  // Every other choice text reads as `other_code`, every other number text as `other_number`,
  // unless `refusal` is set: then the request is refused with it ("{}" the text as sent).
  int other_code = 0;
  std::uint64_t other_number = 0;
  std::string_view refusal = {};
  // Whole numbers: digits above `max_number` are refused with `too_large_refusal` when set,
  // else read as `other_number`.
  std::uint64_t max_number = std::numeric_limits<std::uint64_t>::max();
  std::string_view too_large_refusal = {};
  // A sent text becomes part of a file or folder name (runtime::check_file_name_part).
  bool is_file_name_part = false;
};

// The output folder as every tool reads it: "output_dir".
inline constexpr OptionDeclaration kOutputFolderOption = {.key = "output_dir",
                                                          .kind = OptionKind::folder};

// The request's output folder, for every tool the same: its `output_dir` as sent; when that is
// absent, the option "destination_folder" when it holds a text (used as a path, unchanged);
// else none.
std::optional<std::filesystem::path> request_output_folder(const JobRequest& request);

// The keys of a request's option map the declarations read, each once, in declaration order:
// a key and its alias; "destination_folder" for the output folder; none for a value read from
// the request's `preset` alone.
std::vector<std::string_view> read_option_keys(std::span<const OptionDeclaration> declared);

// The keys of the request's options no declaration reads, in key order.
std::vector<std::string> unread_option_keys(const JobRequest& request,
                                            std::span<const OptionDeclaration> declared);

// The values of a request read through a declaration. Asking for a key the declaration lacks,
// or for a value of another kind, is a fault of the caller and throws std::logic_error.
class JobOptions {
 public:
  // The first refusal among the declared keys, in declaration order; an unusable output folder
  // is left to check(key) of a tool that writes there.
  Result<void> check() const;
  // The refusal of one key.
  Result<void> check(std::string_view key) const;

  bool is_sent(std::string_view key) const;
  // Text: as sent (trimmed when declared so), else the default.
  const std::string& text(std::string_view key) const;
  // Text: as sent, none when absent.
  std::optional<std::string> sent_text(std::string_view key) const;
  int code(std::string_view key) const;
  template <typename Enum>
  Enum choice(std::string_view key) const {
    return static_cast<Enum>(code(key));
  }
  bool flag(std::string_view key) const;
  std::uint64_t number(std::string_view key) const;
  const std::optional<std::filesystem::path>& folder(std::string_view key) const;

  // Every declared key in declaration order, what was sent and what was taken: what a dry run
  // lists.
  std::vector<ReadOption> listing() const;

 private:
  friend JobOptions read_job_options(const JobRequest& request,
                                     std::span<const OptionDeclaration> declared);
  struct Value {
    const OptionDeclaration* declaration = nullptr;
    std::optional<std::string> sent;
    std::string text;
    int code = 0;
    std::uint64_t number = 0;
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> refusal;
  };
  const Value& find(std::string_view key, OptionKind kind) const;
  const Value& find(std::string_view key) const;
  std::vector<Value> values_;
};

// Reads every declared key of the request; refusals are kept for check().
JobOptions read_job_options(const JobRequest& request,
                            std::span<const OptionDeclaration> declared);

}  // namespace corvanthel::jobs
