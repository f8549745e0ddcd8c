#include "shell/desktop/call_thread.h"

#include <exception>

#include "core/log.h"

namespace talu::shell::desktop {

CallThread::CallThread() : thread_([this](std::stop_token stop) { Run(stop); }) {}

CallThread::~CallThread() {
  thread_.request_stop();
  thread_.join();
}

void CallThread::Post(std::function<void()> call) {
  {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(call));
  }
  cv_.notify_one();
}

void CallThread::Run(std::stop_token stop) {
  for (;;) {
    std::function<void()> call;
    {
      std::unique_lock lk(mu_);
      if (!cv_.wait(lk, stop, [this] { return !calls_.empty(); })) return;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    // Nothing the page sends may end the process: a failing call is logged and the next one
    // runs.
    try {
      call();
    } catch (const std::exception& e) {
      LOG_ERROR("desktop call failed: {}", e.what());
    } catch (...) {
      LOG_ERROR("desktop call failed");
    }
  }
}

}  // namespace talu::shell::desktop
