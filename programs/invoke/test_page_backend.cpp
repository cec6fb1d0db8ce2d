// The page server's queued dialogs and recording opener.
#include "invoke/test_page_backend.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "invoke/page_server.hpp"

namespace corvanthel::invoke {

// One call's backend, used under the mutex.
class TestPageBackend::OneCall final : public page_host::PageBackend {
 public:
  OneCall(TestPageBackend& owner, const std::string& name) : owner_(owner), name_(name) {}

  bool has_shown_dialog() const { return has_shown_dialog_; }

  void show_open_dialog(const page_host::OpenDialogOptions&,
                        std::function<void(std::vector<std::string>)> done) override {
    // A queued string gives one path and an array gives its strings in order, skipping other
    // items: ["a.pdf", 3, "b.pdf"] gives two paths. Anything else, including the null of an empty
    // queue, gives no paths.
    const Json queued = next_answer();
    std::vector<std::string> paths;
    if (queued.is_string()) {
      paths.push_back(queued.get<std::string>());
    } else if (queued.is_array()) {
      for (const Json& path : queued) {
        if (path.is_string()) {
          paths.push_back(path.get<std::string>());
        }
      }
    }
    done(std::move(paths));
  }
  void show_save_dialog(const page_host::SaveDialogOptions&,
                        std::function<void(std::optional<std::string>)> done) override {
    const Json queued = next_answer();
    done(queued.is_string() ? std::optional<std::string>(queued.get<std::string>()) : std::nullopt);
  }
  void show_message_dialog(const page_host::MessageDialogOptions&,
                           std::function<void(bool)> done) override {
    const Json queued = next_answer();
    // Only a queued false answers false. A value of another type is still taken off the queue and
    // counts as true.
    done(queued.is_boolean() ? queued.get<bool>() : true);
  }
  Result<void> open_path(const page_host::OpenTarget& target) override {
    Json entry = Json::object();
    entry["name"] = name_;
    entry["path"] = target.canonical_path.string();
    entry["is_directory"] = target.is_directory;
    owner_.opened_.push_back(std::move(entry));
    return ok_result();
  }
  Result<void> open_url(const std::string& url) override {
    Json entry = Json::object();
    entry["name"] = name_;
    entry["url"] = url;
    owner_.opened_.push_back(std::move(entry));
    return ok_result();
  }

 private:
  // Takes the oldest answer, or null when none is queued. The flag is set before that check, so a
  // dialog that found the queue empty is still marked as shown and can be logged by run.
  Json next_answer() {
    has_shown_dialog_ = true;
    if (owner_.answers_.empty()) {
      return Json();
    }
    Json answer = std::move(owner_.answers_.front());
    owner_.answers_.pop_front();
    return answer;
  }

  TestPageBackend& owner_;
  // Refers to the name passed to run, so this object must not outlive that call.
  const std::string& name_;
  bool has_shown_dialog_ = false;
};

size_t TestPageBackend::queue_answers(const Json& answers) {
  std::lock_guard lock(mutex_);
  for (const Json& answer : answers) {
    answers_.push_back(answer);
  }
  return answers_.size();
}

Json TestPageBackend::dialogs() const {
  // One lock covers both reads, so no call can move an answer from the queue to the log between
  // them.
  std::lock_guard lock(mutex_);
  Json out = Json::object();
  out["calls"] = dialog_calls_;
  out["queued"] = Json(std::vector<Json>(answers_.begin(), answers_.end()));
  return out;
}

Json TestPageBackend::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

Result<Json> TestPageBackend::run(const page_host::CallRouter& router, const std::string& name,
                                  const Json& args) {
  // OneCall changes the queue and the opened list without locking, relying on this lock. The mutex
  // is not recursive, so nothing reached from the routed call may use this object's public
  // methods.
  std::lock_guard lock(mutex_);
  OneCall backend(*this, name);
  std::optional<Result<Json>> answer;  // given during the call: the queue answers at once
  if (auto routed = router.run_shell_operation(
          backend, name, args, [&answer](Result<Json> given) { answer = std::move(given); });
      !routed) {
    // A call that could not be routed is not logged.
    return std::move(routed).take_error();
  }
  // Only a successful call that asked for a dialog is logged here; opened paths and URLs are
  // recorded by OneCall itself.
  if (backend.has_shown_dialog() && answer->ok()) {
    Json entry = Json::object();
    entry["name"] = name;
    // Passwords are hidden before the entry is stored, since dialogs() hands the log out as it is.
    entry["options"] = redact_passwords(args);
    entry["answer"] = answer->value();
    dialog_calls_.push_back(std::move(entry));
  }
  return std::move(answer).value();
}

}  // namespace corvanthel::invoke
