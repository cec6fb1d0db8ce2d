// The cancel flag of one job, shared by everything that runs for it, and the text of a stopped task.
#pragma once

#include <atomic>
#include <exception>
#include <memory>

namespace corvanthel::runtime {

// What a task stopped by its user reports, from whichever step noticed the stop.
inline constexpr const char* kTaskStoppedText = "You stopped this task before it finished.";

// One shared flag per job: copies share the same flag. Set once, never reset.
class CancelFlag {
 public:
  CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  // A flag of its own that also reads as set once `parent` is; setting it leaves `parent` as
  // it was (a run given up by its own watch, while the job goes on).
  static CancelFlag linked_to(const CancelFlag& parent) {
    CancelFlag linked;
    linked.parent_ = std::make_shared<const CancelFlag>(parent);
    return linked;
  }

  void cancel() const {
    flag_->store(true, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  bool is_cancelled() const {
    return flag_->load(std::memory_order_acquire) || (parent_ && parent_->is_cancelled());
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::shared_ptr<const CancelFlag> parent_;
};

// For its lifetime, makes `flag` the flag of the job the current thread runs: work deep inside
// a tool that is not handed the flag (the unique-name search) polls it through
// current_job_cancel_flag. Scopes nest; the outer flag comes back when an inner scope ends.
class JobCancelScope {
 public:
  explicit JobCancelScope(const CancelFlag& flag) : outer_(current_) { current_ = &flag; }
  ~JobCancelScope() { current_ = outer_; }
  JobCancelScope(const JobCancelScope&) = delete;
  JobCancelScope& operator=(const JobCancelScope&) = delete;

  // None outside any scope.
  static const CancelFlag* current() { return current_; }

 private:
  static inline thread_local const CancelFlag* current_ = nullptr;
  const CancelFlag* outer_;
};

inline const CancelFlag* current_job_cancel_flag() { return JobCancelScope::current(); }

// Thrown by stop_if_job_cancelled; the job runner ends the job as stopped.
class JobStopped : public std::exception {
 public:
  const char* what() const noexcept override { return kTaskStoppedText; }
};

// For loops over a job's inputs before its files are worked (reading, discovery, planning):
// throws JobStopped once the current job's flag is raised; nothing outside a job.
inline void stop_if_job_cancelled() {
  if (const CancelFlag* flag = current_job_cancel_flag(); flag != nullptr && flag->is_cancelled()) {
    throw JobStopped();
  }
}

}  // namespace corvanthel::runtime
