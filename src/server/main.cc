#include <charconv>
#include <chrono>
#include <iostream>
#include <string_view>
#include <thread>

#include "platform/env.h"
#include "platform/system.h"
#include "server/catalogue.h"

namespace {

// TRANSLATE_CALL_SECONDS: how long a plain tool call may wait for its result (hosts give up
// after a minute or less); 0 means no limit. A value that is not a whole number from 0 to
// 86400 leaves the default.
std::chrono::seconds call_limit_from_env() {
  constexpr std::chrono::seconds DEFAULT{45};
  const auto given = quorvel::env_var("TRANSLATE_CALL_SECONDS");
  if (!given || given->empty()) return DEFAULT;
  long seconds = 0;
  const char* end = given->data() + given->size();
  auto [stop, ec] = std::from_chars(given->data(), end, seconds);
  if (ec != std::errc() || stop != end || seconds < 0 || seconds > 86400) {
    std::cerr << "[corvane] TRANSLATE_CALL_SECONDS=" << *given
              << ": expected seconds from 0 to 86400; using " << DEFAULT.count() << "\n";
    return DEFAULT;
  }
  return std::chrono::seconds(seconds);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  quorvel::ignore_write_signals();
  quorvel::use_binary_standard_streams();
  quorvel::return_large_blocks_to_system();
  // Before any thread starts, so that only the watcher below takes these signals.
  quorvel::block_stop_signals();
  quorvel::McpServer server = quorvel::make_server();
  server.call_limit = call_limit_from_env();
  // SIGTERM or SIGINT: stop every call (no output, no temporary file left), then end as the
  // signal would. A host sends SIGTERM shortly after closing our input, so be quick.
  std::thread([&server] {
    int signal = quorvel::wait_stop_signal();
    server.shutdown.stop.request_stop();
    server.shutdown.wait_quiet(std::chrono::seconds(5));
    quorvel::die_of_signal(signal);
  }).detach();
  quorvel::run_server(server, std::cin, std::cout);
  return 0;
}
