// What a remote server sends back: the reader of completion responses, fed the bytes in
// pieces of varying size, as both APIs; the same bytes read as the server's description and
// as an error reply. The first byte picks the API, the split points and the HTTP status.
// Checks: the answer never exceeds its bound, feeding the same bytes in one piece gives the
// same outcome (pieces must not change the meaning), and a fault stays a fault; a description
// names a slot count within bounds; what reaches a message is valid UTF-8 of bounded length.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/remote/completion_stream.h"
#include "engine/remote/remote_api.h"
#include "fuzz_support.h"
#include "platform/text.h"

namespace {

using quorvel::CompletionStream;

std::expected<std::string, quorvel::StreamFault> read_all(quorvel::RemoteApi api,
                                                          std::string_view body, unsigned step) {
  CompletionStream stream(api);
  bool faulted = false;
  for (std::size_t at = 0; at < body.size(); at += step) {
    if (!stream.feed(body.substr(at, step))) faulted = true;
  }
  auto answer = stream.finish();
  FUZZ_CHECK(!(faulted && answer.has_value()));
  if (answer) FUZZ_CHECK(answer->size() <= quorvel::MAX_ANSWER_BYTES);
  return answer;
}

// Messages keep at most 500 bytes of what the server said; each invalid byte may become a
// three-byte replacement character.
constexpr std::size_t MAX_SHOWN_BYTES = 100 + 3 * 500;

void check_other_replies(quorvel::RemoteApi api, std::string_view body, long status) {
  const quorvel::ServerAddress server{"http://127.0.0.1:1", api};
  if (auto description = quorvel::read_description(server, body)) {
    if (api == quorvel::RemoteApi::native) {
      FUZZ_CHECK(description->slots >= 1 && description->slots <= quorvel::MAX_SLOTS);
    }
    FUZZ_CHECK(description->model.size() <= MAX_SHOWN_BYTES);
    FUZZ_CHECK(quorvel::is_valid_utf8(description->model));
  }
  const std::string message = quorvel::http_error_message(status, body);
  FUZZ_CHECK(message.size() <= MAX_SHOWN_BYTES);
  FUZZ_CHECK(quorvel::is_valid_utf8(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto api = (data[0] & 1) ? quorvel::RemoteApi::openai : quorvel::RemoteApi::native;
  const unsigned step = 1 + (data[0] >> 1) % 17;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto pieces = read_all(api, body, step);
  auto whole = read_all(api, body, static_cast<unsigned>(body.size() + 1));
  FUZZ_CHECK(pieces.has_value() == whole.has_value());
  if (pieces) FUZZ_CHECK(*pieces == *whole);
  check_other_replies(api, body, 400 + data[0] % 200);
  return 0;
}
