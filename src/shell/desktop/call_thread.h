// CallThread runs the page's calls one at a time, in the order they arrived, on a thread of its
// own, so that a slow handler (a shell command, a file read) never holds up the window.
//
// Post may be called from any thread. The destructor finishes the call in progress, drops the
// ones not started, and joins the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace talu::shell::desktop {

class CallThread {
 public:
  CallThread();
  ~CallThread();
  CallThread(const CallThread&) = delete;
  CallThread& operator=(const CallThread&) = delete;

  void Post(std::function<void()> call);

 private:
  void Run(std::stop_token stop);

  std::mutex mu_;  // guards calls_
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> calls_;
  std::jthread thread_;  // last: starts after the members it uses exist
};

}  // namespace talu::shell::desktop
