// The request bodies, server descriptions, error replies and rotation of the remote engine:
// everything that needs no network.

#include "engine/remote/remote_api.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "engine/remote/server_pool.h"
#include "engine/remote/settings.h"

namespace quorvel {
namespace {

using Json = nlohmann::json;

TEST(RemoteApi, BodiesCarryThePromptBytesAndSampling) {
  const SamplingParams params{0.2f, 64, 0.95f, 24301};
  // Quotes, line breaks and a non-ASCII letter all need care in JSON. Parsing the body back and
  // comparing the prompt shows that they survive the round trip, whatever escapes were used.
  const std::string prompt = "<start_of_turn>user\n\"Hé\"\n<end_of_turn>\n";
  Json native =
      Json::parse(completion_body({"http://a", RemoteApi::native}, "", prompt, 77, params));
  EXPECT_EQ(native["prompt"], prompt);
  EXPECT_EQ(native["n_predict"], 77);
  EXPECT_EQ(native["cache_prompt"], true);
  EXPECT_EQ(native["stream"], true);
  EXPECT_EQ(native["top_k"], 64);
  EXPECT_EQ(native["seed"], 24301);
  Json openai =
      Json::parse(completion_body({"http://a/v1", RemoteApi::openai}, "m", prompt, 77, params));
  // The same limit of 77 travels as max_tokens here and as n_predict in the native body, and the
  // samplers key must be absent.
  EXPECT_EQ(openai["model"], "m");
  EXPECT_EQ(openai["max_tokens"], 77);
  EXPECT_FALSE(openai.contains("samplers"));
  EXPECT_EQ(completion_url({"http://a", RemoteApi::native}), "http://a/completion");
  EXPECT_EQ(completion_url({"http://a/v1", RemoteApi::openai}), "http://a/v1/completions");
}

TEST(RemoteApi, DescriptionsOfBothKinds) {
  auto props = read_description({"http://a", RemoteApi::native},
                                R"({"total_slots":4,"model_alias":"translategemma-4b"})");
  ASSERT_TRUE(props.has_value());
  EXPECT_EQ(props->slots, 4);
  EXPECT_EQ(props->model, "translategemma-4b");
  auto models = read_description({"http://a/v1", RemoteApi::openai},
                                 R"({"data":[{"id":"google/gemma-3-4b"}]})");
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ(models->model, "google/gemma-3-4b");
  // A native description without total_slots is refused although it names a model, and so is an
  // OpenAI list with no entry to take the name from.
  EXPECT_FALSE(read_description({"http://a", RemoteApi::native}, R"({"model_alias":"x"})"));
  EXPECT_FALSE(read_description({"http://a", RemoteApi::native}, "<html>"));
  EXPECT_FALSE(read_description({"http://a/v1", RemoteApi::openai}, R"({"data":[]})"));
  EXPECT_TRUE(is_expected_family("TranslateGemma-4B-it"));
  EXPECT_FALSE(is_expected_family("llama-3.1-8b"));
}

TEST(RemoteApi, ErrorRepliesKeepTheServersWords) {
  EXPECT_EQ(http_error_message(400, R"({"error":{"code":400,"message":"too long"}})"),
            "HTTP 400: too long");
  EXPECT_EQ(http_error_message(503, R"({"error":"Loading model"})"), "HTTP 503: Loading model");
  // An HTML page adds nothing to the status, while plain text is kept without its trailing
  // newline.
  EXPECT_EQ(http_error_message(502, "<html><body>Bad gateway</body></html>"), "HTTP 502");
  EXPECT_EQ(http_error_message(500, "plain words\n"), "HTTP 500: plain words");
  // The body is cut to 500 bytes and the prefix "HTTP 500: " adds 10, so the 2000 bytes sent give
  // 510.
  EXPECT_EQ(http_error_message(500, std::string(2000, 'x')).size(), 500u + 10u);
  EXPECT_TRUE(blames_request(400));
  for (long status : {401, 404, 408, 429, 500, 503}) EXPECT_FALSE(blames_request(status));
}

TEST(ServerPool, FailuresTakeAServerOutLongerUntilItIsGivenUp) {
  RemoteSettings settings;
  settings.servers = {{"http://a", RemoteApi::native}, {"http://b", RemoteApi::native}};
  ServerPool pool(settings);
  // The pool is given its times as arguments, so the test moves the clock by adding to t0 and
  // never sleeps.
  const auto t0 = RemoteClock::now();
  pool.failed(0, "refused", t0, t0);
  EXPECT_FALSE(pool.in_rotation(0, t0));
  EXPECT_TRUE(pool.in_rotation(0, t0 + std::chrono::seconds(1)));
  EXPECT_EQ(pool.next_return(t0), t0 + std::chrono::seconds(1));
  // A request that started before that failure shares it.
  EXPECT_FALSE(pool.failed(0, "refused", t0, t0 - std::chrono::seconds(1)));
  // Starts at 1 because the first failure above already counts and the shared one does not: 1 +
  // (MAX_STRIKES - 1) reaches the limit exactly.
  for (int i = 1; i < MAX_STRIKES; ++i) pool.failed(0, "refused", t0, t0);
  EXPECT_FALSE(pool.next_return(t0).has_value());  // given up: not waited for
  // Server 1 has not failed yet, so one given-up server is not enough.
  EXPECT_FALSE(pool.all_given_up(t0));
  pool.answered(0);  // a success forgives earlier failures
  // Starts at 0 this time, since the success has cleared the count and a full set of strikes is
  // needed again.
  for (int i = 0; i < MAX_STRIKES; ++i) pool.failed(0, "refused", t0, t0);
  for (int i = 0; i < MAX_STRIKES; ++i) pool.failed(1, "HTTP 500: boom", t0, t0);
  EXPECT_TRUE(pool.all_given_up(t0));
  // Giving up is not permanent: 31 seconds later the same failures no longer rule out every
  // server.
  EXPECT_FALSE(pool.all_given_up(t0 + std::chrono::seconds(31)));
  EXPECT_EQ(pool.failure_summary(),
            "no translation server answered (TRANSLATE_LLM_URL): http://a: refused; http://b: "
            "HTTP 500: boom");
}

}  // namespace
}  // namespace quorvel
