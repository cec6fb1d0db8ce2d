// corvanthel-invoke: runs one command of the command table with no window, or serves the page
// over loopback HTTP (--serve-http) for browser journeys and development.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/app/command_table.hpp"
#include "core/commands/app_handle.hpp"
#include "core/jobs/job_manager.hpp"
#include "core/json.hpp"
#include "core/tools/tool_table.hpp"
#include "invoke/page_server.hpp"
#include "invoke/stop_signals.hpp"

namespace {

using corvanthel::Json;

// Prints every event as one JSON line on standard error, and keeps the payload of the
// first "job-complete" for --wait-job. Lines are gathered and written together, a batch in one
// write: by a writer thread shortly after the first line of a batch, at once when the batch is
// large, and before "job-complete" is handed on or another line is printed, so every line is
// out by the time the job's end is known and lines keep their order.
class PrintingAppHandle final : public corvanthel::commands::AppHandle {
 public:
  PrintingAppHandle() : writer_([this](std::stop_token stop) { write_batches(stop); }) {}

  void emit(std::string_view event, const Json& payload) override {
    const bool is_complete = event == "job-complete";
    add_line(event, payload.dump(), is_complete);
    if (is_complete) {
      std::lock_guard lock(mutex_);
      if (!job_complete_) {
        job_complete_ = payload;
        changed_.notify_all();
      }
    }
  }
  void emit_text(std::string_view event, std::string payload_text) override {
    if (event == "job-complete") {
      emit(event, Json::parse(payload_text));
      return;
    }
    add_line(event, payload_text, false);
  }
  void exit_application(int exit_code) override {
    Json line = Json::object();
    line["exit_requested"] = exit_code;
    print(line);
  }

  // One whole line on standard error after the lines before it; the job thread prints events
  // at the same time.
  void print(const Json& line) {
    {
      std::lock_guard lock(mutex_);
      pending_ += line.dump();
      pending_ += '\n';
    }
    flush();
  }

  // The event's line joins the batch; `now` writes the batch at once.
  void add_line(std::string_view event, std::string_view payload_text, bool now) {
    // The payload is written in place rather than copied into a line object: same bytes.
    std::unique_lock lock(mutex_);
    const bool starts_batch = pending_.empty();
    pending_ += "{\"event\":";
    if (!corvanthel::append_json_string(pending_, event)) {
      pending_ += Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    pending_ += ",\"payload\":";
    pending_ += payload_text;
    pending_ += "}\n";
    if (now || pending_.size() >= kLargeBatchBytes) {
      lock.unlock();
      flush();
      return;
    }
    // The writer waits for a batch's first line only; a wake for every line costs more than
    // the line.
    if (starts_batch) {
      has_pending_.notify_all();
    }
  }

  // Every line gathered so far is written.
  void flush() {
    std::lock_guard writing(write_mutex_);
    std::string batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pending_);
    }
    if (!batch.empty()) {
      std::cerr.write(batch.data(), static_cast<std::streamsize>(batch.size()));
      std::cerr.flush();
    }
  }

  Json wait_for_job_complete() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return job_complete_.has_value(); });
    return *job_complete_;
  }

 private:
  static constexpr std::size_t kLargeBatchBytes = 64 * 1024;
  // How long the writer lets a batch gather after its first line.
  static constexpr std::chrono::milliseconds kGatherTime{20};

  void write_batches(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      {
        std::unique_lock lock(mutex_);
        if (!has_pending_.wait(lock, stop, [this] { return !pending_.empty(); })) {
          return;
        }
        has_pending_.wait_for(lock, stop, kGatherTime,
                              [this] { return pending_.size() >= kLargeBatchBytes; });
      }
      flush();
    }
  }

  std::mutex write_mutex_;  // taken before mutex_, held while a batch is written
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable_any has_pending_;
  std::string pending_;
  std::optional<Json> job_complete_;
  std::jthread writer_;  // last: it starts once the members it uses are there
};

// A stop signal while waiting for a job asks the job to stop, once, and the wait goes on
// until "job-complete". A signal that comes before the job has started stops it as it starts.
class JobStopper {
 public:
  explicit JobStopper(corvanthel::commands::CommandContext context) : context_(context) {}

  void on_signal() {
    std::unique_lock lock(mutex_);
    is_stop_requested_ = true;
    cancel_once(lock);
  }
  void on_job_started() {
    std::unique_lock lock(mutex_);
    is_job_started_ = true;
    cancel_once(lock);
  }

 private:
  void cancel_once(std::unique_lock<std::mutex>& lock) {
    if (!is_stop_requested_ || !is_job_started_ || is_cancel_sent_) {
      return;
    }
    is_cancel_sent_ = true;
    lock.unlock();
    auto answer = corvanthel::app::invoke_command(context_, "cancel_job", Json::object());
    if (!answer) {
      std::cerr << answer.error() << "\n" << std::flush;
    }
  }

  const corvanthel::commands::CommandContext context_;
  std::mutex mutex_;
  bool is_stop_requested_ = false;
  bool is_job_started_ = false;
  bool is_cancel_sent_ = false;
};

int usage() {
  std::cerr << "usage: corvanthel-invoke [--wait-job] COMMAND [JSON-ARGS]\n"
               "       corvanthel-invoke --serve-http 127.0.0.1:PORT|[::1]:PORT|localhost:PORT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int index = 1;
  if (argc >= 2 && std::string(argv[1]) == "--serve-http") {
    if (argc != 3) {
      return usage();
    }
    auto address = corvanthel::invoke::parse_listen_address(argv[2]);
    if (!address) {
      std::cerr << address.error() << "\n";
      return 2;
    }
    return corvanthel::invoke::run_page_server(*address, corvanthel::invoke::page_server_timings_from_environment());
  }
  bool wait_job = false;
  if (index < argc && std::string(argv[index]) == "--wait-job") {
    wait_job = true;
    ++index;
  }
  if (index >= argc) {
    return usage();
  }
  const std::string command = argv[index++];
  Json args = Json::object();
  if (index < argc) {
    if (auto depth = corvanthel::check_argument_depth(argv[index]); !depth) {
      std::cerr << depth.error() << "\n";
      return 1;
    }
    try {
      args = corvanthel::parse_json(argv[index++]);
    } catch (const std::exception& error) {
      std::cerr << "The arguments are not valid JSON: " << error.what() << "\n";
      return 2;
    }
  }
  if (index < argc) {
    return usage();
  }

  // Stop signals are blocked before any thread starts (the event writer included), so that
  // only the signal thread takes them.
  if (wait_job) {
    corvanthel::invoke::block_stop_signals();
  }
  // These live for the whole process, never destroyed: a job thread or the signal thread may
  // still use them as main returns. Held in statics, they stay reachable to the end.
  static auto* const app = new PrintingAppHandle();
  static auto* const state = new corvanthel::jobs::JobManagerState(corvanthel::tools::tool_table());
  corvanthel::commands::CommandContext context{.app = app, .state = state};
  static auto* const stopper = new JobStopper(context);
  if (wait_job) {
    corvanthel::invoke::start_stop_signal_thread([](int) { stopper->on_signal(); });
  }
  auto answer = corvanthel::app::invoke_command(context, command, args);
  app->flush();
  if (!answer) {
    std::cerr << answer.error() << "\n";
    return 1;
  }
  const bool job_started = answer->is_object() && answer->value("state", "") == "running";
  if (!wait_job || !job_started) {
    std::cout << answer->dump() << "\n";
    return 0;
  }
  // The first answer goes with the events; standard output gets the final snapshot only.
  Json first = Json::object();
  first["answer"] = *answer;
  app->print(first);
  stopper->on_job_started();
  const Json final_snapshot = app->wait_for_job_complete();
  std::cout << final_snapshot.dump() << "\n" << std::flush;
  return final_snapshot.value("state", "") == "finished" ? 0 : 1;
}
