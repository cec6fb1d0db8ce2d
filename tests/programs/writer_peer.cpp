// A second instance of the program for the tests of writers in two processes at once.
// Usage: writer_peer hold-partial OUTPUT | hold-work-folder FOLDER | sweep FOLDER |
//        append-history COUNT TAG | save-preferences COUNT TAG
// The hold modes print the held path, then wait to be ended; the others print what they did.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/app/preferences.hpp"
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
  std::cerr << "usage: writer_peer hold-partial OUTPUT | hold-work-folder FOLDER | sweep FOLDER"
               " | append-history COUNT TAG | save-preferences COUNT TAG\n";
  return 2;
}
