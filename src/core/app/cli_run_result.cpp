// The answer of a command-line run: the run's result less the caller's own words.
#include "core/app/cli_run_result.hpp"

#include <algorithm>

namespace corvanthel::app {

// Turns a finished run into the answer given to the caller, first dropping the ignored keys that
// the caller itself had used, then writing the rest as JSON.
Json to_json(const CliRunResult& result) {
  Json out = Json::object();
  out["ok"] = result.ok;
  out["message"] = result.message;
  out["summary"] = result.summary;
  jobs::add_read_options_json(out, result.read_options, result.ignored_options);
  return out;
}

CliRunResult cli_run_result(jobs::RunResult result, std::span<const std::string_view> own_words) {
  // The result was taken by value, so its list can be filtered in place. With "tool" among the own
  // words, an ignored list of "tool" and "speed" shrinks to "speed".
  std::erase_if(result.ignored_options, [own_words](const std::string& key) {
    return std::find(own_words.begin(), own_words.end(), key) != own_words.end();
  });
  return CliRunResult{.ok = result.ok,
                      .message = std::move(result.message),
                      .summary = std::move(result.summary),
                      .read_options = std::move(result.read_options),
                      .ignored_options = std::move(result.ignored_options)};
}

}  // namespace corvanthel::app
