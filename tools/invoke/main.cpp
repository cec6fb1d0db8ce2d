// corvanthel-invoke: runs one command of the command table with no window.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "core/app/app_handle.hpp"
#include "core/app/command_table.hpp"
#include "core/json.hpp"

namespace {

using corvanthel::Json;

// Prints every event as one JSON line on standard error.
class PrintingAppHandle final : public corvanthel::app::AppHandle {
 public:
  // The lock keeps each line whole should two threads emit at once, and the flush lets a reader
  // see an event as it happens.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    Json line = Json::object();
    line["event"] = std::string(event);
    line["payload"] = payload;
    std::cerr << line.dump() << "\n" << std::flush;
  }
  // Reports the requested status and nothing more: the process runs on, and main still picks the
  // exit status from the command's answer.
  void exit_application(int exit_code) override {
    std::lock_guard lock(mutex_);
    Json line = Json::object();
    line["exit_requested"] = exit_code;
    std::cerr << line.dump() << "\n" << std::flush;
  }

 private:
  std::mutex mutex_;
};

int usage() {
  std::cerr << "usage: corvanthel-invoke [--wait-job] COMMAND [JSON-ARGS]\n";
  return 2;
}

}  // namespace

// Exit status 0 means the command answered, 1 that it failed, 2 that the command line was
// unusable. The answer alone goes to standard output, events and errors to standard error, so a
// caller can parse the output as it is.
int main(int argc, char** argv) {
  int index = 1;
  bool wait_job = false;
  if (index < argc && std::string(argv[index]) == "--wait-job") {
    wait_job = true;
    ++index;
  }
  if (index >= argc) {
    return usage();
  }
  const std::string command = argv[index++];
  // Without JSON-ARGS the command gets an empty object, not null.
  Json args = Json::object();
  if (index < argc) {
    try {
      args = Json::parse(argv[index++]);
    } catch (const std::exception& error) {
      std::cerr << "The arguments are not valid JSON: " << error.what() << "\n";
      return 2;
    }
  }
  // A leftover argument is refused before the command runs.
  if (index < argc) {
    return usage();
  }
  (void)wait_job;

  PrintingAppHandle app;
  corvanthel::app::CommandContext context{.app = &app, .state = nullptr};
  auto answer = corvanthel::app::invoke_command(context, command, args);
  if (!answer) {
    std::cerr << answer.error() << "\n";
    return 1;
  }
  std::cout << answer->dump() << "\n";
  return 0;
}
