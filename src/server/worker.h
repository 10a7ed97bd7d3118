#pragma once
// The threads that run tool calls. Calls wait here first in first out and up to
// MAX_RUNNING_CALLS run at once, each on a thread of its own; they share the engine, which
// admits each call's prompts between its decode steps, so a short text does not wait for a
// long document. An equal call already waiting or running takes in the new request instead
// of running twice; each request id or task maps to its job's stop source; progress becomes
// notifications, sent by one more thread so that they keep coming while the engine is busy
// inside one step.
//
// A request may carry a time to be answered by. When it passes, the same thread answers it
// with where the work stands (call_status.h) and the job goes on in the background with
// nobody waiting; an equal call later attaches to it again, or collects its kept result.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "server/jsonrpc.h"
#include "server/reply_shape.h"
#include "server/tasks.h"
#include "server/tool_handler.h"
#include "server/transport.h"

namespace quorvel {

/// Calls translated at once; more wait in the queue.
inline constexpr std::size_t MAX_RUNNING_CALLS = 4;
/// Calls that may wait at once behind the running ones.
inline constexpr std::size_t MAX_QUEUED_CALLS = 16;

/// Jobs that may go on in the background with nobody waiting.
inline constexpr std::size_t MAX_DETACHED_CALLS = 8;
/// Results of jobs whose callers were told to come back: kept this long, at most this many.
inline constexpr std::chrono::minutes KEEP_RESULTS_FOR{30};
inline constexpr std::size_t MAX_KEPT_RESULTS = 16;

/// Progress notifications: never closer together than the first, never further apart than
/// the second while work goes on (hosts reset their time-outs on each).
inline constexpr std::chrono::milliseconds PROGRESS_MIN_GAP{2000};
inline constexpr std::chrono::milliseconds PROGRESS_MAX_GAP{10000};

/// Who waits for a call's result.
struct Waiter {
  Json id;              // the tools/call request to answer; null for a task
  Json progress_token;  // null when the client asked for no progress
  std::string task_id;  // the task that takes the result, for a task-augmented call
  /// When to answer with a status if the result is not ready; none: wait for the result.
  std::optional<std::chrono::steady_clock::time_point> answer_by;
  /// What this client's revision reads in a result.
  ReplyShape shape;
};

/// A tools/call result: one text item and "isError", present also when false.
Json call_result(bool is_error, std::string text);

/// Lets another thread (a signal's) stop everything and wait until no work is left.
struct Shutdown {
  std::stop_source stop;

  /// True once the work that was running when stop was requested has ended.
  bool wait_quiet(std::chrono::milliseconds timeout);
  void mark_quiet();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool quiet_ = false;  // guarded by mutex_
};

/// submit, cancel_* and finish are called by the reader thread; cancel_all by any thread.
class Worker {
 public:
  Worker(ToolHandler& handler, Transport& transport, TaskStore& tasks, Shutdown& shutdown);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();

  /// Queues `call` for `waiter`, or adds the waiter to an equal call (same `key`) that is
  /// queued or running, or answers it at once with the kept result of an equal call that
  /// finished. Fails, naming the bound, when MAX_QUEUED_CALLS are waiting, or when a waiter
  /// with a time to answer by comes while MAX_DETACHED_CALLS run with nobody waiting.
  Result<void> submit(std::string key, PreparedCall call, Waiter waiter);

  /// notifications/cancelled: that request gets no reply and no more progress; a call
  /// nobody waits for any more stops within one decode step and writes nothing. Unknown and
  /// finished ids are ignored.
  void cancel_request(const Json& id);
  /// The same for a task.
  void cancel_task(const std::string& task_id);
  /// Every call stops and nothing is answered.
  void cancel_all();

  /// The end of input: stops the jobs nobody waits for any more at their next boundary,
  /// runs the others to their end and answers them (with no more status answers), then
  /// ends the threads.
  void finish();

 private:
  struct Job;
  class JobProgress;

  struct Notice;
  struct Answer;
  struct Kept;

  void run_loop();
  void tick_loop();
  void execute(const std::shared_ptr<Job>& job);
  void deliver(const std::shared_ptr<Job>& job, const Result<JobResult>& result);
  void update(Job& job, double done);
  void tick(const std::shared_ptr<Job>& job, std::chrono::steady_clock::time_point now,
            std::vector<Notice>& notices);
  void answer_due(const std::shared_ptr<Job>& job, std::chrono::steady_clock::time_point now,
                  std::vector<Answer>& answers);
  std::chrono::steady_clock::time_point next_tick(std::chrono::steady_clock::time_point now) const;
  std::size_t detached_count() const;
  void send(const std::vector<Notice>& notices);
  void answer(const Waiter& waiter, const Json& reply, bool is_error);
  template <class Match>
  void drop_waiters(Match match);

  ToolHandler& handler_;
  Transport& transport_;
  TaskStore& tasks_;
  Shutdown& shutdown_;

  // Guards the queue, the running jobs and their progress state. Never held while writing
  // to the client: what to send is collected under it and sent after it is released.
  std::mutex mutex_;
  std::condition_variable work_changed_;       // queue or closing changed
  std::condition_variable ticker_wake_;        // ticking changed
  std::deque<std::shared_ptr<Job>> queue_;     // guarded by mutex_
  std::vector<std::shared_ptr<Job>> running_;  // guarded by mutex_; in order of start
  std::deque<Kept> kept_;                      // guarded by mutex_; oldest first
  bool closing_ = false;                       // guarded by mutex_
  bool ticking_ = true;                        // guarded by mutex_
  // Taken around every write of a reply or of progress, after mutex_ is released, so that
  // no progress follows its job's reply.
  std::mutex send_mutex_;

  std::vector<std::thread> runners_;
  std::thread ticker_;
  std::optional<std::stop_callback<std::function<void()>>> on_shutdown_;
};

}  // namespace quorvel
