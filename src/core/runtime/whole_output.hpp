// Outputs that appear whole or not at all: a helper writes a fresh partial file beside the
// output, which takes the output's name only once the run succeeded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/stale_files.hpp"
#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/runtime/helper_process.hpp"

namespace corvanthel::runtime {

// Every partial file's name begins with this. What a killed run leaves behind is never taken
// as an input or an output.
inline constexpr std::string_view kPartialOutputPrefix = ".corvanthel-partial-";

// The file name (the last component of `path`) is a partial file's.
bool is_partial_output_name(const std::filesystem::path& path);

// A fresh name for a partial file of `output`: kPartialOutputPrefix, a random part, "-" and the
// output's file name (its extension alone when the whole name does not fit).
std::string partial_file_name(const std::filesystem::path& output);

// Removes what runs of this program killed before they could clean up left in `folder`: regular
// files named like partial files and the tools' work folders (see is_work_folder_name), modified
// before this process started and held by no writer (a running program of another process keeps
// its own); links and other kinds are never followed or removed. Each folder is swept once in
// the life of the process, since what it finds is older than the process and the process
// removes its own. The number removed.
std::size_t sweep_stale_partial_outputs(const std::filesystem::path& folder);

// How the work folders of compressing, downloading and splitting begin.
inline constexpr const char* kCompressWorkPrefix = ".corvanthel-compress-";
inline constexpr const char* kDownloadWorkPrefix = ".corvanthel-download-";
inline constexpr const char* kSplitWorkPrefix = ".corvanthel-pages-";

// The names of the work folders the tools make beside their outputs: kCompressWorkPrefix or
// kDownloadWorkPrefix or kSplitWorkPrefix and more, and ".*-merge-temp" (with "-2", "-3" ... after it). Only a
// folder its writer marked (platform::lock_work_folder) is ever taken for a leftover.
bool is_work_folder_name(std::string_view name);

// A work folder of one run and its writer's lock: while the lock is held, no sweep takes it.
struct WorkFolder {
  std::filesystem::path path;
  platform::WriterLock lock;
};

// Creates `folder` new (never one already there; EEXIST when the name is taken) and marks it
// as this writer's until the lock is dropped, after which a sweep may remove it.
platform::ErrnoOr<WorkFolder> create_work_folder(const std::filesystem::path& folder);

// A work folder of one split run in `folder` (swept of leftovers first), named
// kSplitWorkPrefix and a random part: the errno when none can be made.
platform::ErrnoOr<WorkFolder> create_split_work_folder(const std::filesystem::path& folder);

// How a finished file takes its output's name.
struct OutputPlacing {
  // The name is replaced, whatever holds it (the user chose to overwrite). Otherwise nothing
  // that took the name meanwhile is ever replaced: the file takes next_unique_name instead,
  // so two writers of one name each keep their own.
  bool replaces = false;
  std::string marker;  // the unique marker of those next names
};

// Why a file could not be written into its folder, in the user's words, from the errno of the
// failed step: disk_full_text on a full disk, gone_folder_text for a folder no longer there,
// "Could not write '<output>': the folder '<folder>' is read-only." or "...: you are not
// allowed to change the folder '<folder>'.", else "Could not write '<output>': <reason>".
std::string output_write_failure_text(const std::filesystem::path& output, int error_number);

// The same for a folder written into as a whole (a download's): "The folder '<folder>' cannot
// be written: it is read-only." or "...: you are not allowed to change it.", the folder gone,
// else "Could not write into the folder '<folder>': <reason>".
std::string folder_write_failure_text(const std::filesystem::path& folder, int error_number);

// Moves the whole file `finished` onto `output` as `placing` says (in the same folder or on
// the same device): the name it took, or output_write_failure_text of what refused it, with
// `finished` left where it is.
Result<std::filesystem::path> place_finished_file(const std::filesystem::path& finished,
                                                  const std::filesystem::path& output,
                                                  const OutputPlacing& placing);

// A partial file of one output, in the output's own folder, named kPartialOutputPrefix, a
// random part, "-" and the output's file name (the extension kept so a helper picks its format
// by it). Removed when dropped unless it became the output. Move-only.
class PartialOutput {
 public:
  // Creates the file new (never an existing name, never through a link). The folder must exist;
  // it is swept of stale partial files first (sweep_stale_partial_outputs).
  static Result<PartialOutput> create(const std::filesystem::path& output,
                                      OutputPlacing placing = {});

  PartialOutput() = default;
  ~PartialOutput();
  PartialOutput(PartialOutput&& other) noexcept;
  PartialOutput& operator=(PartialOutput&& other) noexcept;
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

  const std::filesystem::path& path() const { return partial_; }
  const std::filesystem::path& output() const { return output_; }

  // Moves the partial file onto the output with place_finished_file: the name it took. What
  // held a name is never written through (a link is replaced, not followed); on failure the
  // partial file is removed and the output's name is left as it was.
  Result<std::filesystem::path> finish();

  // Removes the partial file now; safe to call twice.
  void discard();

 private:
  PartialOutput(std::filesystem::path output, std::filesystem::path partial,
                platform::WriterLock lock, OutputPlacing placing)
      : output_(std::move(output)),
        partial_(std::move(partial)),
        lock_(std::move(lock)),
        placing_(std::move(placing)) {}
  std::filesystem::path output_;
  std::filesystem::path partial_;
  // Held while the file is written, so another process's sweep leaves it alone.
  platform::WriterLock lock_;
  OutputPlacing placing_;
};

// The reason every tool gives for a full disk: "Could not write '<output>': No space left on
// device."
std::string disk_full_text(const std::filesystem::path& output);

// Decides whether a written partial file is whole before it takes the output's name: an error
// text (the user's reason) refuses it.
using OutputCheck = std::function<Result<void>(const std::filesystem::path& partial)>;

// Runs helper `name` with `args`, whose last argument names `output`: the helper writes a
// partial file in its place, which replaces `output` when the run succeeds (and `check`, when
// given, accepts the file) and is removed when it fails, is refused or is stopped. The output's
// name is untouched until the new file is whole; a run that succeeds without writing anything
// leaves it as it was. A run that ran out of room fails with disk_full_text of `output`. The
// file takes its name as `placing` says, and a success's `placed` is that name.
HelperOutcome run_helper_writing(std::string_view name, const std::filesystem::path& output,
                                 std::vector<std::string> args, const CancelFlag& cancel,
                                 const StreamSinks& sinks = {}, const OutputCheck& check = {},
                                 const OutputPlacing& placing = {});

}  // namespace corvanthel::runtime
