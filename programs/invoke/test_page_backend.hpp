// The page server's dialogs and opener: dialogs answer from a queue a test fills, the opener
// only records what it was given, and each dialog shown is logged with its answer.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "page_host/call_router.hpp"

namespace corvanthel::invoke {

class TestPageBackend {
 public:
  // Appends answers in order, one per dialog to come; answers how many are queued now. A dialog
  // with none queued is cancelled (a message dialog: OK).
  size_t queue_answers(const Json& answers);
  // {"calls": [{"name", "options" with passwords hidden, "answer"}, ...], "queued": [...]}.
  Json dialogs() const;
  // [{"name", "path", "is_directory"} or {"name", "url"}, ...] in the order opened.
  Json opened() const;

  // Routes one shell operation with this backend; it answers before returning.
  Result<Json> run(const page_host::CallRouter& router, const std::string& name, const Json& args);

 private:
  class OneCall;

  mutable std::mutex mutex_;  // guards everything below; held for the whole of a call
  std::deque<Json> answers_;
  Json dialog_calls_ = Json::array();
  Json opened_ = Json::array();
};

}  // namespace corvanthel::invoke
