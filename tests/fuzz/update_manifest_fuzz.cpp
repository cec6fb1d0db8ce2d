// The update manifest: whatever it says, an installer address stays inside the downloads
// location.
#include <string>

#include "core/update/update_check.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = update::evaluate_update_manifest(fuzz::as_text(data, size), "1.2.0");
  if (!result || !result->installer_path) {
    return 0;
  }
  const std::string base = update::downloads_location() + "/";
  const std::string& url = *result->installer_path;
  FUZZ_EXPECT(url.size() > base.size() && url.compare(0, base.size(), base) == 0);
  FUZZ_EXPECT(!update::may_leave_downloads_folder(url.substr(base.size())));
  return 0;
}
