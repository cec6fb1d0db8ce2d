/*
 * Builds job requests for the tool tests and turns paths and run results into text that assertions
 * can compare or print. The functions keep no shared state, and file writing is passed on to the
 * test kit.
 */
#include "kit/tool_requests.hpp"

#include <utility>

#include "kit/test_kit.hpp"

namespace corvanthel::testing {

namespace fs = std::filesystem;

jobs::JobRequest ToolRequest::operator()(std::vector<fs::path> inputs,
                                         std::map<std::string, std::string> options,
                                         std::optional<std::string> preset) const {
  jobs::JobRequest request;
  request.tool_id = tool_id_;
  request.inputs = std::move(inputs);
  request.options = std::move(options);
  request.preset = std::move(preset);
  return request;
}

void touch(const fs::path& path, std::string_view contents) { write_file(path, contents); }

std::vector<std::string> relative_texts(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const fs::path& path : paths) {
    // This works on the path text alone, so planned files need not exist: /out/a/b.pdf against
    // /out gives a/b.pdf.
    texts.push_back(path.lexically_relative(root).string());
  }
  return texts;
}

std::string failure_text(const jobs::RunResult& result) {
  std::string text = result.message;
  for (std::size_t i = 0; i < result.skipped_file_reasons.size(); ++i) {
    // The two lists may differ in length; a reason without a matching name is printed with an
    // empty name.
    text += "\n" + (i < result.skipped_file_names.size() ? result.skipped_file_names[i] : "") +
            ": " + result.skipped_file_reasons[i];
  }
  return text;
}

}  // namespace corvanthel::testing
