// A second instance of the program for the tests of writers in two processes at once.
// Usage: writer_peer hold-partial OUTPUT | hold-work-folder FOLDER | sweep FOLDER |
//        append-history COUNT TAG | save-preferences COUNT TAG |
//        move-duplicates FOLDER MOVE_FOLDER [stop-mid-copy]
// The hold modes print the held path, then wait to be ended; the others print what they did.
// With stop-mid-copy, a move prints "copying" once a copy in MOVE_FOLDER holds some bytes but
// not all, then waits to be ended.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/app/preferences.hpp"
#include "core/jobs/job_runner.hpp"
#include "core/platform/file_status.hpp"
#include "core/runtime/whole_output.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/state/activity_history.hpp"
#include "core/tools/tool_table.hpp"

namespace {

using namespace corvanthel;

[[noreturn]] void wait_to_be_ended() {
  for (;;) {
    ::pause();
  }
}

// True once a file in the folder has bytes in it.
bool holds_written_file(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file(ignored) && entry.file_size(ignored) > 0) {
      return true;
    }
  }
  return false;
}

int repeat(const std::string& count_text, const auto& once) {
  const int count = std::stoi(count_text);
  for (int i = 0; i < count; ++i) {
    if (auto done = once(i); !done) {
      std::cout << "failed: " << done.error() << std::endl;
      return 1;
    }
  }
  std::cout << "done" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && mode == "hold-partial") {
    auto partial = runtime::PartialOutput::create(argv[2]);
    if (!partial) {
      std::cout << "failed: " << partial.error() << std::endl;
      return 1;
    }
    std::cout << partial->path().string() << std::endl;
    wait_to_be_ended();
  }
  if (argc == 3 && mode == "hold-work-folder") {
    auto folder = runtime::create_work_folder(argv[2]);
    if (!folder) {
      std::cout << "failed: " << folder.error_number << std::endl;
      return 1;
    }
    std::cout << folder->path.string() << std::endl;
    wait_to_be_ended();
  }
  if (argc == 3 && mode == "sweep") {
    std::cout << runtime::sweep_stale_partial_outputs(argv[2]) << std::endl;
    return 0;
  }
  if (argc == 4 && mode == "append-history") {
    const std::string tag = argv[3];
    const std::vector<state::ActivityKind> kinds = jobs::activity_kinds(tools::tool_table());
    return repeat(argv[2], [&](int i) {
      state::ActivityRecord record;
      record.id = tag + "-" + std::to_string(i);
      record.title = "Peer";
      record.started_at = "2026-01-01T00:00:00Z";
      record.completed_at = "2026-01-01T00:00:01Z";
      return state::append_activity_record(record, kinds);
    });
  }
  if (argc == 4 && mode == "save-preferences") {
    const std::string tag = argv[3];
    return repeat(argv[2], [&](int i) {
      return app::save_preferences({{tag + "-" + std::to_string(i), "on"}});
    });
  }
  if ((argc == 4 || argc == 5) && mode == "move-duplicates") {
    const std::filesystem::path into = argv[3];
    if (argc == 5 && std::string(argv[4]) == "stop-mid-copy") {
      // The copy reads its source chunk by chunk; the read after the first chunk was written.
      platform::set_file_fault([into](platform::FileOperation operation,
                                      const std::filesystem::path&) {
        if (operation == platform::FileOperation::read && holds_written_file(into)) {
          std::cout << "copying" << std::endl;
          wait_to_be_ended();
        }
        return platform::FileFault{};
      });
    }
    const jobs::JobRequest request{.tool_id = "duplicate_file_finder",
                                   .inputs = {argv[2]},
                                   .options = {{"action", "move"}, {"move_folder", into.string()}}};
    const jobs::RunResult result = jobs::run_job(request, jobs::JobContext{}, tools::tool_table());
    std::cout << result.summary << std::endl;
    return result.ok ? 0 : 1;
  }
  std::cerr << "usage: writer_peer hold-partial OUTPUT | hold-work-folder FOLDER | sweep FOLDER"
               " | append-history COUNT TAG | save-preferences COUNT TAG"
               " | move-duplicates FOLDER MOVE_FOLDER [stop-mid-copy]\n";
  return 2;
}
