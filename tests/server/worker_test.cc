// The loop with its worker, driven like a client on a pipe: requests sent while a call runs,
// a scripted generator held at chosen prompts.
#include "server/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>

#include "fakes/fake_generator.h"
#include "server/tools.h"
#include "support/live_server.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::LiveServer;
using testing::TempDir;

// Opens once; waiting before that blocks, for a while: a call that never reaches its prompt
// fails the test rather than hanging it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; })) {
      ADD_FAILURE() << "the gate was never opened";
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_.server().handler.generator_source = [this]() -> Result<std::unique_ptr<Generator>> {
      // Each call's generator is a view of one shared fake, which records every prompt.
      return std::make_unique<ForwardingGenerator>(fake_);
    };
  }

  // Prompt `n` (counting from 1) signals `started`, then waits for `release`.
  void hold_at(std::size_t n) {
    fake_.before_prompt = [this, n](std::size_t prompt) {
      if (prompt != n) return;
      started_.open();
      release_.wait();
    };
  }

  // A JSON string literal: Windows paths carry backslashes.
  static std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

  static std::string text_call(int id, const std::string& text, const std::string& extra = "") {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"translate_text","arguments":{"text":)" +
           quoted(text) + R"(,"to":"fr"})" + extra + "}}";
  }
  // `more` adds arguments, `extra` params.
  static std::string file_call(int id, const std::string& path, const std::string& more = "",
                               const std::string& extra = "") {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"translate_file","arguments":{"path":)" +
           quoted(path) + R"(,"to":"fr")" + more + "}" + extra + "}}";
  }
  static std::string reply(int id, const std::string& text, bool is_error = false) {
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"content":[{"text":)" +
           quoted(text) + R"(,"type":"text"}],"isError":)" + (is_error ? "true" : "false") + "}}";
  }
  static std::string pong(int id) {
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})";
  }

  TempDir dir_;
  FakeGenerator fake_;
  Gate started_, release_;
  LiveServer live_;
};

const std::string THREE_PARAGRAPHS =
    "First paragraph here.\n\nSecond one follows.\n\nThird and last.\n";

TEST_F(WorkerTest, PingIsAnsweredWhileACallRuns) {
  hold_at(1);
  live_.start();
  live_.send(text_call(1, "Hello world, how are you?"));
  started_.wait();
  live_.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(live_.line(0), pong(2));
  release_.open();
  EXPECT_EQ(live_.line(1), reply(1, "[xx] Hello world, how are you?"));
}

TEST_F(WorkerTest, CancelledCallGetsNoReplyWritesNothingAndTheNextCallRuns) {
  const std::string input = dir_.file("doc.txt");
  testing::write_bytes(input, THREE_PARAGRAPHS);
  hold_at(2);
  live_.start();
  live_.send(file_call(7, input));
  started_.wait();
  live_.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})");
  // Unknown and finished ids change nothing.
  live_.send(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"nope"}})");
  // Requests are handled in order: once the ping is answered, the cancellation has been seen.
  live_.send(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  EXPECT_EQ(live_.line(0), pong(9));
  release_.open();
  live_.send(text_call(8, "Good evening, everyone."));
  auto lines = live_.close();
  EXPECT_EQ(lines, (std::vector<std::string>{pong(9), reply(8, "[xx] Good evening, everyone.")}));
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"doc.txt"});
  // The prompt held when the cancellation came was stopped, and no later one started.
  EXPECT_EQ(fake_.texts(),
            (std::vector<std::string>{"First paragraph here.", "Good evening, everyone."}));
}

TEST_F(WorkerTest, EqualCallsRunOnceAndEachWaitingRequestIsAnswered) {
  hold_at(1);
  live_.start();
  for (int id : {1, 2, 3}) live_.send(text_call(id, "Hello world, how are you?"));
  live_.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
  // Stop only once every request is in: the first prompt holds until then.
  live_.send(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  EXPECT_EQ(live_.line(0), pong(9));
  release_.open();
  auto lines = live_.close();
  EXPECT_EQ(lines, (std::vector<std::string>{pong(9), reply(1, "[xx] Hello world, how are you?"),
                                             reply(3, "[xx] Hello world, how are you?")}));
  EXPECT_EQ(fake_.calls().size(), 1u);
}

TEST_F(WorkerTest, CallsBeyondTheQueueBoundAreRefusedAtOnce) {
  // Every prompt holds: the running calls stay running, the others wait.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t holding = 0;
  fake_.before_prompt = [&](std::size_t) {
    {
      std::lock_guard lock(mutex);
      ++holding;
    }
    changed.notify_all();
    release_.wait();
  };
  live_.start();
  const int running = static_cast<int>(MAX_RUNNING_CALLS);
  const int waiting = static_cast<int>(MAX_QUEUED_CALLS);
  for (int id = 0; id < running + waiting + 1; ++id) {
    live_.send(text_call(id, "Text number " + std::to_string(id) + " to translate."));
    if (id + 1 == running) {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20),
                                   [&] { return holding == MAX_RUNNING_CALLS; }));
    }
  }
  EXPECT_EQ(live_.line(0),
            reply(running + waiting,
                  "too many translations waiting (at most 16); retry when one has finished", true));
  release_.open();
  EXPECT_EQ(live_.close().size(), MAX_RUNNING_CALLS + MAX_QUEUED_CALLS + 1);
}

// The text runs beside the document, on the engine the document is using, and is answered
// while the document's first prompt is still held.
TEST_F(WorkerTest, TextSentWhileADocumentRunsIsAnsweredWithoutWaitingForIt) {
  const std::string input = dir_.file("doc.txt");
  testing::write_bytes(input, THREE_PARAGRAPHS);
  hold_at(1);
  live_.start();
  live_.send(file_call(1, input));
  started_.wait();
  live_.send(text_call(2, "Good evening, everyone."));
  EXPECT_EQ(live_.line(0), reply(2, "[xx] Good evening, everyone."));
  live_.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  EXPECT_EQ(live_.line(1), pong(3));
  release_.open();
  auto lines = live_.close();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            reply(1, "Translated 3 paragraphs to French. Wrote:\n" + dir_.file("doc.fr.txt")));
  EXPECT_EQ(fake_.texts(),
            (std::vector<std::string>{"Good evening, everyone.", "First paragraph here.",
                                      "Second one follows.", "Third and last."}));
}

// A call past its limit is answered with where the work stands, at once although the model
// is held inside a prompt; the work goes on, and the same call collects what it wrote.
TEST_F(WorkerTest, ACallPastItsLimitIsAnsweredWithAStatusAndTheSameCallCollectsTheResult) {
  const std::string input = dir_.file("doc.txt");
  testing::write_bytes(input, THREE_PARAGRAPHS);
  hold_at(1);
  live_.server().call_limit = std::chrono::milliseconds(200);
  live_.start();
  live_.send(file_call(1, input));
  EXPECT_EQ(live_.line(0),
            reply(1,
                  "Still translating doc.txt into French: 0 of 3 paragraphs done (0%), time left "
                  "not yet known. The translation goes on in the background. Call translate_file "
                  "again with the same arguments to collect the result."));
  release_.open();
  // The work ends on its own, with nobody waiting, and writes the file: waited for under its
  // own name (its temporary file comes first, and on a busy machine may stand there a while).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto written = [&] {
    const auto names = dir_.list();
    return std::find(names.begin(), names.end(), "doc.fr.txt") != names.end();
  };
  while (!written() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string done = "Translated 3 paragraphs to French. Wrote:\n" + dir_.file("doc.fr.txt");
  live_.send(file_call(2, input));
  EXPECT_EQ(live_.line(1), reply(2, done));
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"doc.fr.txt", "doc.txt"}));
  // Collected, not translated again.
  EXPECT_EQ(fake_.calls().size(), 3u);
  // Another output is another call. It has the same 200 ms, which a busy machine may pass
  // too: then the same call, made again, collects it.
  const std::string other = "Translated 3 paragraphs to French. Wrote:\n" + dir_.file("other.txt");
  for (int id = 3;; ++id) {
    live_.send(file_call(id, input, R"(,"output_path":)" + quoted(dir_.file("other.txt"))));
    const std::string answer = live_.line(static_cast<std::size_t>(id - 1));
    if (answer == reply(id, other)) break;
    ASSERT_NE(answer.find("Still translating doc.txt into French"), std::string::npos) << answer;
    ASSERT_LT(id, 400) << "the second output never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(fake_.calls().size(), 6u);
}

// A status answer carries structured content that fits the tool's output schema, for a
// client whose revision reads it: the official clients refuse an answer without it once the
// tool declares a schema. Its text stays as before.
TEST_F(WorkerTest, AStatusAnswerFitsTheOutputSchema) {
  const std::string input = dir_.file("doc.txt");
  testing::write_bytes(input, THREE_PARAGRAPHS);
  // Every prompt waits, so both calls are still running when their time is up.
  fake_.before_prompt = [this](std::size_t) { release_.wait(); };
  live_.server().call_limit = std::chrono::milliseconds(200);
  live_.start();
  live_.send(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  live_.line(0);
  live_.send(file_call(1, input));
  const Json file = Json::parse(live_.line(1))["result"];
  EXPECT_EQ(file["content"][0]["text"],
            "Still translating doc.txt into French: 0 of 3 paragraphs done (0%), time left not "
            "yet known. The translation goes on in the background. Call translate_file again "
            "with the same arguments to collect the result.");
  EXPECT_EQ(
      file["structuredContent"],
      Json::parse(R"({"status":"running","target":"fr","paragraphs":3,"done":0,"percent":0})"));
  EXPECT_EQ(testing::schema_violations(tool_def(ToolId::translate_file).output_schema,
                                       file["structuredContent"]),
            std::vector<std::string>{});
  // This request stands alone, so its answer also says its resultType.
  live_.send(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}},"name":"translate_text","arguments":{"text":"Hello world, how are you?","to":"fr"}}})");
  const Json text = Json::parse(live_.line(2))["result"];
  EXPECT_EQ(text["resultType"], "complete");
  EXPECT_EQ(text["structuredContent"],
            Json::parse(R"({"status":"running","target":"fr","percent":0})"));
  EXPECT_EQ(testing::schema_violations(tool_def(ToolId::translate_text).output_schema,
                                       text["structuredContent"]),
            std::vector<std::string>{});
  release_.open();
}

// A text's status can never pass for its translation; the same call sent again while the
// work runs waits for it.
TEST_F(WorkerTest, ATextPastItsLimitIsAnsweredWithAStatusAndTheSameCallWaitsForIt) {
  hold_at(1);
  live_.server().call_limit = std::chrono::milliseconds(200);
  live_.start();
  live_.send(text_call(1, "Hello world, how are you?"));
  EXPECT_EQ(live_.line(0),
            reply(1,
                  "Still translating the text into French: about 0% done, time left not yet "
                  "known. This is a progress report, not the translation: the translation goes "
                  "on in the background. Call translate_text again with the same arguments to "
                  "collect it."));
  live_.send(text_call(2, "Hello world, how are you?"));
  live_.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  EXPECT_EQ(live_.line(1), pong(3));
  release_.open();
  EXPECT_EQ(live_.line(2), reply(2, "[xx] Hello world, how are you?"));
  EXPECT_EQ(fake_.calls().size(), 1u);
}

// A request that came back for work going on in the background and then is cancelled stops
// it, as any call nobody waits for.
TEST_F(WorkerTest, CancellingTheCallThatCameBackStopsTheWorkAndWritesNothing) {
  const std::string input = dir_.file("doc.txt");
  testing::write_bytes(input, THREE_PARAGRAPHS);
  hold_at(2);
  live_.server().call_limit = std::chrono::milliseconds(1000);
  live_.start();
  live_.send(file_call(1, input));
  EXPECT_TRUE(live_.line(0).starts_with(
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Still translating doc.txt)"));
  live_.send(file_call(2, input));
  live_.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
  live_.send(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  EXPECT_EQ(live_.line(1), pong(9));
  release_.open();
  EXPECT_EQ(live_.close().size(), 2u);
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"doc.txt"});
  EXPECT_EQ(fake_.texts(), std::vector<std::string>{"First paragraph here."});
}

// Records the stop token of the latest generation, so that a test can hold a prompt until
// its job is told to stop.
class StopWatch final : public ForwardingGenerator {
 public:
  StopWatch(Generator& target, std::stop_token& latest, std::mutex& mutex)
      : ForwardingGenerator(target), latest_(latest), mutex_(mutex) {}
  Result<std::vector<std::string>> generate_many(
      const std::vector<PromptRequest>& prompts, const SamplingParams& params,
      const OnResult& on_result, const GenerationControl& control = NO_CONTROL) override {
    {
      std::lock_guard lock(mutex_);
      latest_ = control.stop;
    }
    return ForwardingGenerator::generate_many(prompts, params, on_result, control);
  }

 private:
  std::stop_token& latest_;
  std::mutex& mutex_;
};

TEST_F(WorkerTest, TheEndOfInputStopsWorkGoingOnInTheBackgroundAndWritesNothing) {
  const std::string input = dir_.file("doc.txt");
  testing::write_bytes(input, THREE_PARAGRAPHS);
  std::mutex mutex;
  std::stop_token latest;
  live_.server().handler.generator_source = [&]() -> Result<std::unique_ptr<Generator>> {
    return std::make_unique<StopWatch>(fake_, latest, mutex);
  };
  // The second prompt holds until its job is told to stop.
  fake_.before_prompt = [&](std::size_t n) {
    if (n != 2) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (latest.stop_requested()) return;
      }
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the job was never stopped";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  live_.server().call_limit = std::chrono::milliseconds(200);
  live_.start();
  live_.send(file_call(1, input));
  const std::string status = live_.line(0);
  EXPECT_TRUE(status.find("Still translating doc.txt") != std::string::npos) << status;
  EXPECT_EQ(live_.close(), std::vector<std::string>{status});
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"doc.txt"});
  EXPECT_EQ(fake_.texts(), std::vector<std::string>{"First paragraph here."});
}

TEST_F(WorkerTest, WorkInTheBackgroundIsBounded) {
  // Every prompt holds until the end.
  fake_.before_prompt = [&](std::size_t) { release_.wait(); };
  live_.server().call_limit = std::chrono::milliseconds(100);
  live_.start();
  const int detached = static_cast<int>(MAX_DETACHED_CALLS);
  for (int id = 0; id < detached; ++id) {
    live_.send(text_call(id, "Text number " + std::to_string(id) + " to translate."));
  }
  for (int n = 0; n < detached; ++n) {
    EXPECT_TRUE(live_.line(n).find("Still translating the text") != std::string::npos) << n;
  }
  live_.send(text_call(detached, "One text too many."));
  EXPECT_EQ(live_.line(detached),
            reply(detached,
                  "too many translations are going on in the background (at most 8); call "
                  "again with the arguments of one of them to collect its result, or retry when "
                  "one has finished",
                  true));
  // The same call as one of them is no new work: it waits for that one.
  live_.send(text_call(1, "Text number 1 to translate."));
  const std::string again = live_.line(detached + 1);
  EXPECT_TRUE(again.starts_with(R"({"id":1,)") &&
              again.find("Still translating the text") != std::string::npos)
      << again;
  release_.open();
  EXPECT_EQ(live_.close().size(), static_cast<std::size_t>(detached + 2));
}

TEST_F(WorkerTest, AnUnwritableOutputIsReportedBeforeTranslating) {
  const std::string input = dir_.file("doc.txt");
  testing::write_bytes(input, THREE_PARAGRAPHS);
  live_.start();
  const std::string output = dir_.file("missing/out.txt");
  live_.send(file_call(1, input, R"(,"output_path":)" + quoted(output)));
  EXPECT_EQ(live_.close(), std::vector<std::string>{reply(
                               1, "cannot write " + output + ": No such file or directory", true)});
  EXPECT_EQ(fake_.calls().size(), 0u);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

nlohmann::json parse(const std::string& line) {
  return nlohmann::json::parse(line);
}

const std::string INITIALIZE_WITH_TASKS =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{"tasks":{"list":{},"cancel":{}}}}})";

TEST_F(WorkerTest, TasksAreOfferedOnlyToAClientThatAnnouncesThem) {
  live_.start();
  live_.send(R"({"jsonrpc":"2.0","id":1,"method":"tasks/list"})");
  EXPECT_EQ(
      live_.line(0),
      R"({"error":{"code":-32601,"message":"method not found: tasks/list"},"id":1,"jsonrpc":"2.0"})");
  live_.send(INITIALIZE_WITH_TASKS);
  auto init = parse(live_.line(1));
  EXPECT_EQ(
      init["result"]["capabilities"].dump(),
      R"({"tasks":{"cancel":{},"list":{},"requests":{"tools":{"call":{}}}},"tools":{"listChanged":false}})");
  live_.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  const auto listed = parse(live_.line(2));
  for (const auto& tool : listed["result"]["tools"]) {
    EXPECT_EQ(tool["execution"].dump(), R"({"taskSupport":"optional"})") << tool["name"];
  }
}

TEST_F(WorkerTest, ATaskRunsAfterItsAnswerAndItsResultIsHeldUntilItEnds) {
  hold_at(1);
  live_.start();
  live_.send(INITIALIZE_WITH_TASKS);
  live_.line(0);
  live_.send(text_call(1, "Hello world, how are you?", R"(,"task":{"ttl":60000})"));
  auto created = parse(live_.line(1))["result"]["task"];
  const std::string task_id = created["taskId"];
  EXPECT_EQ(task_id.size(), 32u);
  EXPECT_EQ(created["status"], "working");
  EXPECT_EQ(created["ttl"], 60000);
  EXPECT_TRUE(created.contains("createdAt") && created.contains("lastUpdatedAt") &&
              created.contains("pollInterval"));
  started_.wait();
  const std::string id_param = R"(,"params":{"taskId":")" + task_id + "\"}}";
  live_.send(R"({"jsonrpc":"2.0","id":2,"method":"tasks/result")" + id_param);
  live_.send(R"({"jsonrpc":"2.0","id":3,"method":"tasks/get")" + id_param);
  EXPECT_EQ(parse(live_.line(2))["result"]["status"], "working");
  release_.open();
  auto result = parse(live_.line(3));
  EXPECT_EQ(result["id"], 2);
  EXPECT_EQ(result["result"]["content"][0]["text"], "[xx] Hello world, how are you?");
  EXPECT_EQ(result["result"]["isError"], false);
  EXPECT_EQ(result["result"]["_meta"]["io.modelcontextprotocol/related-task"]["taskId"], task_id);
  live_.send(R"({"jsonrpc":"2.0","id":4,"method":"tasks/get")" + id_param);
  EXPECT_EQ(parse(live_.line(4))["result"]["status"], "completed");
  live_.send(R"({"jsonrpc":"2.0","id":5,"method":"tasks/cancel")" + id_param);
  EXPECT_EQ(parse(live_.line(5))["error"]["code"], -32602);
  // A call failing its checks is a task that has failed already, its message in the result.
  live_.send(text_call(6, "", R"(,"task":{})"));
  auto failed = parse(live_.line(6))["result"]["task"];
  EXPECT_EQ(failed["status"], "failed");
  live_.send(R"({"jsonrpc":"2.0","id":7,"method":"tasks/result","params":{"taskId":")" +
             failed["taskId"].get<std::string>() + "\"}}");
  EXPECT_EQ(parse(live_.line(7))["result"]["content"][0]["text"], "text is empty");
  live_.send(R"({"jsonrpc":"2.0","id":8,"method":"tasks/list"})");
  EXPECT_EQ(parse(live_.line(8))["result"]["tasks"].size(), 2u);
  live_.send(R"({"jsonrpc":"2.0","id":9,"method":"tasks/get","params":{"taskId":"nope"}})");
  EXPECT_EQ(live_.line(9),
            R"({"error":{"code":-32602,"message":"task not found: nope"},"id":9,"jsonrpc":"2.0"})");
}

// A task has no time-out to beat: the limit leaves it alone.
TEST_F(WorkerTest, ATaskIsNeverAnsweredWithAStatus) {
  hold_at(1);
  live_.server().call_limit = std::chrono::milliseconds(50);
  live_.start();
  live_.send(INITIALIZE_WITH_TASKS);
  live_.line(0);
  live_.send(text_call(1, "Hello world, how are you?", R"(,"task":{})"));
  const std::string task_id = parse(live_.line(1))["result"]["task"]["taskId"];
  started_.wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const std::string id_param = R"(,"params":{"taskId":")" + task_id + "\"}}";
  live_.send(R"({"jsonrpc":"2.0","id":2,"method":"tasks/get")" + id_param);
  EXPECT_EQ(parse(live_.line(2))["result"]["status"], "working");
  release_.open();
  live_.send(R"({"jsonrpc":"2.0","id":3,"method":"tasks/result")" + id_param);
  EXPECT_EQ(parse(live_.line(3))["result"]["content"][0]["text"], "[xx] Hello world, how are you?");
  EXPECT_EQ(live_.close().size(), 4u);
}

TEST_F(WorkerTest, ACancelledTaskStopsItsCallAndWritesNothing) {
  const std::string input = dir_.file("doc.txt");
  testing::write_bytes(input, THREE_PARAGRAPHS);
  hold_at(2);
  live_.start();
  live_.send(INITIALIZE_WITH_TASKS);
  live_.line(0);
  live_.send(file_call(1, input, "", R"(,"task":{})"));
  const std::string task_id = parse(live_.line(1))["result"]["task"]["taskId"];
  started_.wait();
  const std::string id_param = R"(,"params":{"taskId":")" + task_id + "\"}}";
  live_.send(R"({"jsonrpc":"2.0","id":2,"method":"tasks/result")" + id_param);
  live_.send(R"({"jsonrpc":"2.0","id":3,"method":"tasks/cancel")" + id_param);
  // The held tasks/result learns of the end first, then tasks/cancel answers.
  EXPECT_EQ(live_.line(2), R"({"error":{"code":-32602,"message":"task )" + task_id +
                               R"( was cancelled"},"id":2,"jsonrpc":"2.0"})");
  EXPECT_EQ(parse(live_.line(3))["result"]["status"], "cancelled");
  release_.open();
  EXPECT_EQ(live_.close().size(), 4u);
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"doc.txt"});
}

}  // namespace
}  // namespace quorvel
