// Stands in for the application during an installer hand-off: starts the waiter, says
// "started", waits for the release file, marks the phase file "exiting" and ends.
// Usage: handoff_parent OPENER INSTALLER RELEASE_FILE PHASE_FILE
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/update/installer_handoff.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: handoff_parent OPENER INSTALLER RELEASE_FILE PHASE_FILE\n";
    return 2;
  }
  auto started = corvanthel::update::start_installer_waiter(argv[1], argv[2]);
  if (!started) {
    std::cout << "failed: " << started.error() << std::endl;
    return 1;
  }
  std::cout << "started" << std::endl;
  const std::filesystem::path release = argv[3];
  for (int i = 0; i < 6000 && !std::filesystem::exists(release); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ofstream(argv[4], std::ios::trunc) << "exiting";
  return 0;
}
