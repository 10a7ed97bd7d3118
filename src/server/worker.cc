#include "server/worker.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

#include "platform/paths.h"
#include "server/call_status.h"
#include "server/structured.h"
#include "server/tools.h"
#include "translation/languages.h"

namespace quorvel {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds TICK{250};

bool wants_progress(const Waiter& waiter) {
  return !waiter.progress_token.is_null() || !waiter.task_id.empty();
}

std::string too_many_detached() {
  return fmt::format(
      "too many translations are going on in the background (at most {}); call again with "
      "the arguments of one of them to collect its result, or retry when one has finished",
      MAX_DETACHED_CALLS);
}

}  // namespace

Json call_result(bool is_error, std::string text) {
  Json content = Json::array({{{"type", "text"}, {"text", std::move(text)}}});
  return {{"content", std::move(content)}, {"isError", is_error}};
}

bool Shutdown::wait_quiet(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return quiet_; });
}

void Shutdown::mark_quiet() {
  {
    std::lock_guard lock(mutex_);
    quiet_ = true;
  }
  changed_.notify_all();
}

struct Worker::Job {
  std::string key;
  PreparedCall call;
  std::vector<Waiter> waiters;  // guarded by Worker::mutex_
  std::stop_source stop;
  // The rest is guarded by Worker::mutex_.
  bool started = false;
  bool finished = false;  // its reply is on its way: no more progress
  double done = 0.0;      // the pipeline's latest report
  double sent = -1.0;     // the last progress value sent
  Clock::time_point sent_at = Clock::now();
  // The first report and when it came: the rate for the time left is measured from there,
  // so that paragraphs the memory held do not count as speed.
  std::optional<std::pair<double, Clock::time_point>> first_report;
  // Requests answered with a status that have not come back yet: the result is kept for them.
  std::size_t collectors = 0;
};

// A reply to one waiter, collected under the worker's mutex and sent after it is released.
struct Worker::Answer {
  Waiter waiter;
  Json reply;
  bool is_error = false;
};

// The result of a finished job that callers were told to collect.
struct Worker::Kept {
  std::string key;
  Json reply;
  bool is_error = false;
  std::size_t collectors = 0;  // answered with a status and not back yet
  Clock::time_point until;
};

// What the pipeline reports for one job reaches the worker, and the job's stop source
// reaches the pipeline.
class Worker::JobProgress final : public Progress {
 public:
  JobProgress(Worker& worker, Job& job) : worker_(worker), job_(job) {}

  void update(double done, std::size_t) override { worker_.update(job_, done); }
  std::stop_token stop_token() const override { return job_.stop.get_token(); }

 private:
  Worker& worker_;
  Job& job_;
};

// One progress notification or task message, collected under the worker's mutex and sent
// after it is released.
struct Worker::Notice {
  std::shared_ptr<Job> job;
  Json progress_token;  // null: a task's message only
  std::string task_id;
  double value = 0.0;
  std::size_t total = 0;
  std::string message;
};

Worker::Worker(ToolHandler& handler, Transport& transport, TaskStore& tasks, Shutdown& shutdown)
    : handler_(handler), transport_(transport), tasks_(tasks), shutdown_(shutdown) {
  for (std::size_t i = 0; i < MAX_RUNNING_CALLS; ++i) {
    runners_.emplace_back([this] { run_loop(); });
  }
  ticker_ = std::thread([this] { tick_loop(); });
  on_shutdown_.emplace(shutdown_.stop.get_token(), std::function<void()>([this] { cancel_all(); }));
}

Worker::~Worker() {
  finish();
}

Result<void> Worker::submit(std::string key, PreparedCall call, Waiter waiter) {
  std::optional<Answer> collected;
  {
    std::lock_guard lock(mutex_);
    auto equal = [&](const std::shared_ptr<Job>& job) {
      return job->key == key && !job->finished && !job->stop.stop_requested();
    };
    auto running = std::find_if(running_.begin(), running_.end(), equal);
    auto queued = std::find_if(queue_.begin(), queue_.end(), equal);
    auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) {
      return kept.key == key && kept.until > Clock::now();
    });
    if (running != running_.end() || queued != queue_.end()) {
      Job& job = running != running_.end() ? **running : **queued;
      // Taken as the return of a request that was told to come back.
      if (job.collectors > 0) --job.collectors;
      job.waiters.push_back(std::move(waiter));
      return {};
    }
    if (kept != kept_.end()) {
      collected = Answer{std::move(waiter), kept->reply, kept->is_error};
      if (--kept->collectors == 0) kept_.erase(kept);
    } else if (queue_.size() >= MAX_QUEUED_CALLS) {
      return fail(ErrorKind::limit,
                  fmt::format("too many translations waiting (at most {}); retry when one has "
                              "finished",
                              MAX_QUEUED_CALLS));
    } else if (waiter.answer_by && detached_count() >= MAX_DETACHED_CALLS) {
      return fail(ErrorKind::limit, too_many_detached());
    } else {
      auto job = std::make_shared<Job>();
      job->key = std::move(key);
      job->call = std::move(call);
      job->waiters.push_back(std::move(waiter));
      queue_.push_back(std::move(job));
    }
  }
  if (collected) {
    std::lock_guard sending(send_mutex_);
    answer(collected->waiter, collected->reply, collected->is_error);
    return {};
  }
  work_changed_.notify_all();
  return {};
}

template <class Match>
void Worker::drop_waiters(Match match) {
  std::lock_guard lock(mutex_);
  auto drop = [&](const std::shared_ptr<Job>& job) {
    if (std::erase_if(job->waiters, match) == 0 || !job->waiters.empty()) return false;
    job->stop.request_stop();
    return true;
  };
  for (const auto& job : running_) drop(job);
  std::erase_if(queue_, drop);
}

void Worker::cancel_request(const Json& id) {
  drop_waiters([&](const Waiter& waiter) { return waiter.task_id.empty() && waiter.id == id; });
}

void Worker::cancel_task(const std::string& task_id) {
  drop_waiters([&](const Waiter& waiter) { return waiter.task_id == task_id; });
}

void Worker::cancel_all() {
  std::lock_guard lock(mutex_);
  for (const auto& job : running_) {
    job->waiters.clear();
    job->stop.request_stop();
  }
  queue_.clear();
  if (running_.empty()) shutdown_.mark_quiet();
}

void Worker::finish() {
  if (runners_.empty()) return;
  on_shutdown_.reset();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // Nobody can come back for work going on in the background: it ends at its next
    // boundary, writing nothing, and the memory keeps what it finished.
    for (const auto& job : running_) {
      if (job->waiters.empty()) job->stop.request_stop();
    }
    std::erase_if(queue_, [](const std::shared_ptr<Job>& job) { return job->waiters.empty(); });
  }
  work_changed_.notify_all();
  for (auto& runner : runners_) runner.join();
  runners_.clear();
  {
    std::lock_guard lock(mutex_);
    ticking_ = false;
  }
  ticker_wake_.notify_all();
  ticker_.join();
}

void Worker::run_loop() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      work_changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      job = queue_.front();
      queue_.pop_front();
      if (job->stop.stop_requested()) continue;
      job->started = true;
      running_.push_back(job);
    }
    execute(job);
    std::lock_guard lock(mutex_);
    std::erase(running_, job);
    if (running_.empty() && shutdown_.stop.stop_requested()) shutdown_.mark_quiet();
  }
}

void Worker::execute(const std::shared_ptr<Job>& job) {
  JobProgress progress(*this, *job);
  Result<JobResult> result;
  try {
    result = handler_.run(job->call, progress);
  } catch (const std::exception& e) {
    // Last resort: a failing call must never take the server down.
    result = fail(ErrorKind::io, fmt::format("internal error: {}", e.what()));
  }
  deliver(job, result);
}

void Worker::deliver(const std::shared_ptr<Job>& job, const Result<JobResult>& result) {
  const bool cancelled = !result && result.error().kind == ErrorKind::cancelled;
  const bool is_error = !result;
  // Made whole once; each waiter gets it in its own revision's shape.
  const Json reply = cancelled  ? Json()
                     : is_error ? call_result(true, result.error().message)
                                : finished_result(job->call, *result);
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mutex_);
    job->finished = true;
    waiters.swap(job->waiters);
    if (!cancelled && job->collectors > 0) {
      kept_.push_back(
          {job->key, reply, is_error, job->collectors, Clock::now() + KEEP_RESULTS_FOR});
      if (kept_.size() > MAX_KEPT_RESULTS) kept_.pop_front();
    }
  }
  if (cancelled) return;
  std::lock_guard sending(send_mutex_);
  for (const auto& waiter : waiters) answer(waiter, reply, is_error);
}

// The caller holds send_mutex_.
void Worker::answer(const Waiter& waiter, const Json& reply, bool is_error) {
  Json shaped = shape_call_result(reply, waiter.shape);
  if (!waiter.task_id.empty()) {
    tasks_.finish(waiter.task_id, std::move(shaped), is_error);
  } else {
    transport_.result(waiter.id, std::move(shaped));
  }
}

void Worker::update(Job& job, double done) {
  std::lock_guard lock(mutex_);
  job.done = done;
  if (!job.first_report) job.first_report.emplace(done, Clock::now());
}

std::size_t Worker::detached_count() const {
  auto detached = [](const std::shared_ptr<Job>& job) {
    return job->waiters.empty() && !job->finished && !job->stop.stop_requested();
  };
  return static_cast<std::size_t>(std::count_if(running_.begin(), running_.end(), detached) +
                                  std::count_if(queue_.begin(), queue_.end(), detached));
}

void Worker::tick_loop() {
  std::unique_lock lock(mutex_);
  while (ticking_) {
    ticker_wake_.wait_until(lock, next_tick(Clock::now()));
    const auto now = Clock::now();
    std::vector<Answer> answers;
    for (const auto& job : running_) answer_due(job, now, answers);
    for (const auto& job : queue_) answer_due(job, now, answers);
    std::erase_if(kept_, [&](const Kept& kept) { return kept.until <= now; });
    // Only waiters still waiting get progress.
    std::vector<Notice> notices;
    for (const auto& job : running_) tick(job, now, notices);
    for (const auto& job : queue_) tick(job, now, notices);
    if (notices.empty() && answers.empty()) continue;
    lock.unlock();
    send(notices);
    if (!answers.empty()) {
      std::lock_guard sending(send_mutex_);
      for (const auto& due : answers) answer(due.waiter, due.reply, due.is_error);
    }
    lock.lock();
  }
}

// The next regular tick, or sooner when a waiter's time to be answered comes first. The
// caller holds mutex_.
Clock::time_point Worker::next_tick(Clock::time_point now) const {
  Clock::time_point next = now + TICK;
  auto earliest = [&](const std::shared_ptr<Job>& job) {
    for (const auto& waiter : job->waiters) {
      if (waiter.answer_by && *waiter.answer_by < next) next = *waiter.answer_by;
    }
  };
  std::for_each(running_.begin(), running_.end(), earliest);
  std::for_each(queue_.begin(), queue_.end(), earliest);
  return next;
}

// Answers the job's waiters whose time has come with where the work stands; the job goes on
// for whoever comes back. A job that would join MAX_DETACHED_CALLS others in the background
// stops instead and says so. Not once the input has ended: nobody could come back then.
void Worker::answer_due(const std::shared_ptr<Job>& shared, Clock::time_point now,
                        std::vector<Answer>& answers) {
  Job& job = *shared;
  if (closing_ || job.finished || job.stop.stop_requested()) return;
  auto due = [&](const Waiter& waiter) { return waiter.answer_by && *waiter.answer_by <= now; };
  const auto count = std::count_if(job.waiters.begin(), job.waiters.end(), due);
  if (count == 0) return;
  const bool stops = static_cast<std::size_t>(count) == job.waiters.size() &&
                     detached_count() >= MAX_DETACHED_CALLS;
  Json reply;
  if (stops) {
    reply = call_result(true, too_many_detached());
    job.stop.request_stop();
  } else {
    CallStatus status;
    status.is_text = job.call.is_text();
    const TranslationRequest& request = std::visit(
        [](const auto& call) -> const TranslationRequest& { return call.request; }, job.call.job);
    status.language = std::string(target_language_name(request.target).value_or(request.target));
    status.target = request.target;
    if (const auto* file = std::get_if<FileJob>(&job.call.job)) {
      status.file_name = path_to_utf8(path_from_utf8(file->path).filename());
    }
    status.started = job.started;
    status.done = job.done;
    status.total = job.call.units();
    if (job.first_report) {
      status.left = time_left(job.done - job.first_report->first, now - job.first_report->second,
                              static_cast<double>(status.total) - job.done);
    }
    reply = call_result(false, status_text(status));
    // Where the work stands as data too: a tool with an output schema answers with
    // structured content every time.
    reply["structuredContent"] = status_structure(status);
    job.collectors += static_cast<std::size_t>(count);
  }
  for (const auto& waiter : job.waiters) {
    if (due(waiter)) answers.push_back({waiter, reply, stops});
  }
  std::erase_if(job.waiters, due);
}

// Collects the job's progress when it is due: a new value at most every PROGRESS_MIN_GAP,
// and while nothing new is known (a long prompt chunk, the model loading, a wait in the
// queue) a small step towards the next segment every PROGRESS_MAX_GAP, so that values only
// rise.
void Worker::tick(const std::shared_ptr<Job>& shared, Clock::time_point now,
                  std::vector<Notice>& notices) {
  Job& job = *shared;
  if (job.finished || std::none_of(job.waiters.begin(), job.waiters.end(), wants_progress)) return;
  const auto total = static_cast<double>(job.call.units());
  // Once every segment has settled, the reply is next: progress after it would confuse clients.
  if (job.done >= total) return;
  const auto since = now - job.sent_at;
  double value;
  if (since >= PROGRESS_MIN_GAP && job.done > job.sent) {
    value = job.done;
  } else if (since >= PROGRESS_MAX_GAP) {
    value = job.sent < 0 ? job.done
                         : job.sent + (std::min(std::floor(job.sent) + 1, total) - job.sent) / 100;
  } else {
    return;
  }
  job.sent = value;
  job.sent_at = now;
  std::string message =
      !job.started ? std::string("waiting for another translation to finish")
      : job.call.is_text()
          ? std::string("translating the text")
          : fmt::format("{}/{} paragraphs", static_cast<std::size_t>(value), job.call.units());
  for (const auto& waiter : job.waiters) {
    if (wants_progress(waiter)) {
      notices.push_back(
          {shared, waiter.progress_token, waiter.task_id, value, job.call.units(), message});
    }
  }
}

// Progress for a job whose reply has gone out would confuse clients: a job is marked finished
// before its reply is sent, and both sends take turns on send_mutex_.
void Worker::send(const std::vector<Notice>& notices) {
  std::lock_guard sending(send_mutex_);
  for (const auto& notice : notices) {
    {
      std::lock_guard lock(mutex_);
      if (notice.job->finished) continue;
    }
    if (!notice.progress_token.is_null()) {
      transport_.notify("notifications/progress", {{"progressToken", notice.progress_token},
                                                   {"progress", notice.value},
                                                   {"total", notice.total},
                                                   {"message", notice.message}});
    }
    if (!notice.task_id.empty()) tasks_.set_message(notice.task_id, notice.message);
  }
}

}  // namespace quorvel
