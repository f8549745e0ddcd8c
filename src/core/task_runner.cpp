#include "core/task_runner.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/log.h"

namespace talu {
namespace {

class ThreadTaskRunner final : public TaskRunner,
                               public std::enable_shared_from_this<ThreadTaskRunner> {
 public:
  bool Start(Task task) override {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return false;
      ++running_;
    }
    // The thread holds the runner alive, so that a task that outlives a timed-out shutdown
    // still finds its counter.
    try {
      std::thread([self = shared_from_this(), t = std::move(task)]() mutable {
        try {
          t(self->stop_.get_token());
        } catch (const std::exception& e) {
          LOG_ERROR("background task failed: {}", e.what());
        } catch (...) {
          LOG_ERROR("background task failed");
        }
        t = nullptr;  // what the task captured goes before the count says it ended
        std::lock_guard lock(self->mu_);
        if (--self->running_ == 0) self->idle_.notify_all();
      }).detach();
    } catch (const std::system_error& e) {
      LOG_ERROR("cannot start a background task: {}", e.what());
      std::lock_guard lock(mu_);
      if (--running_ == 0) idle_.notify_all();
      return false;
    }
    return true;
  }

  bool Shutdown(std::chrono::milliseconds grace) override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    // Outside the lock: the stop runs the tasks' stop callbacks (a cancel may reach a server).
    stop_.request_stop();
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, grace, [&] { return running_ == 0; });
  }

  std::size_t Running() const override {
    std::lock_guard lock(mu_);
    return running_;
  }

 private:
  // Guards running_ and stopping_.
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::stop_source stop_;
};

class InlineTaskRunner final : public TaskRunner {
 public:
  bool Start(Task task) override {
    if (stop_.stop_requested()) return false;
    task(stop_.get_token());
    return true;
  }
  bool Shutdown(std::chrono::milliseconds) override {
    stop_.request_stop();
    return true;
  }
  std::size_t Running() const override { return 0; }

 private:
  std::stop_source stop_;
};

}  // namespace

std::shared_ptr<TaskRunner> NewThreadTaskRunner() {
  return std::make_shared<ThreadTaskRunner>();
}
std::shared_ptr<TaskRunner> NewInlineTaskRunner() {
  return std::make_shared<InlineTaskRunner>();
}

}  // namespace talu
