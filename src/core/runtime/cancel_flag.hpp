// The cancel flag of one job, shared by everything that runs for it.
#pragma once

#include <atomic>
#include <memory>

namespace corvanthel::runtime {

// One shared flag per job: copies share the same flag. Set once, never reset.
class CancelFlag {
 public:
  CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const {
    flag_->store(true, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  bool is_cancelled() const { return flag_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace corvanthel::runtime
