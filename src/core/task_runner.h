// TaskRunner: the owner of the back end's background work.
//
// Every request that waits on a database, a disk, a child process or the network runs as a
// task started here, never on a thread of its own. The runner counts what runs, hands each
// task a stop token that is requested at shutdown, and at shutdown waits for the tasks to end
// with a bound on the wait, so that the objects they use are destroyed only after them.
//
// Assembly creates one runner and hands it to the workspace, the broker and the subsystems.
// Thread-safety: every member may be called from any thread, tasks included.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace talu {

using Task = std::function<void(std::stop_token)>;

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;

  // Starts `task` in the background. Returns false, and runs nothing, once Shutdown began.
  virtual bool Start(Task task) = 0;
  // Requests stop of every running task (their tokens) and refuses new ones; then waits at
  // most `grace` for the running tasks to end. True when none is left running.
  virtual bool Shutdown(std::chrono::milliseconds grace) = 0;
  // Tasks started and not yet ended.
  virtual std::size_t Running() const = 0;
};

// A thread per task, counted and joined at shutdown.
std::shared_ptr<TaskRunner> NewThreadTaskRunner();
// Runs each task at once on the caller's thread (tests: no sleeps, no races).
std::shared_ptr<TaskRunner> NewInlineTaskRunner();

}  // namespace talu
