// Job requests as the page sends them: JSON text passes the nesting check, then the reader
// answers a request or an error, and never throws.
#include "core/jobs/job_request.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  if (!check_argument_depth(input)) {
    return 0;
  }
  const Json args = Json::parse(input, nullptr, false);
  if (args.is_discarded()) {
    return 0;
  }
  auto request = jobs::read_start_job_request_arg(commands::CommandArgs("start_job", args));
  if (!request) {
    FUZZ_EXPECT(!request.error().empty());
    return 0;
  }
  // Every input is a text of the request: none is made up.
  FUZZ_EXPECT(request->job.inputs.size() <= input.size());
  return 0;
}
