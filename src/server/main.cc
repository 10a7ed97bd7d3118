#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "engine/engine_build.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/processors.h"
#include "platform/system.h"
#include "server/catalogue.h"
#include "translation/backend.h"

namespace {

constexpr const char* HELP =
    "Usage: quorvel-translate [--version | --help]\n"
    "\n"
    "An MCP server that translates documents and texts with a model on this machine. An MCP\n"
    "client starts it without arguments and talks to it on standard input and output; run by\n"
    "hand, it waits for such a client. For the terminal, use `quorvel`.\n"
    "\n"
    "Environment:\n"
    "  TRANSLATE_LLM_MODEL   a GGUF model file (default: the one `quorvel model pull` installs)\n"
    "  TRANSLATE_LLM_URL     a llama.cpp server to translate with instead of this machine\n"
    "  TRANSLATE_LLM_DIR     the folder of the llama.cpp libraries\n"
    "  TRANSLATE_MEMORY      the folder of the translation memory, or off\n"
    "  TRANSLATE_CALL_SECONDS  the longest a tool call may run, in seconds\n";

// The server takes no arguments; these few are answered here and end the process.
std::optional<int> answer_arguments(int argc, char** argv, const quorvel::Settings& settings) {
  const std::vector<std::string> arguments = quorvel::command_line_arguments(argc, argv);
  if (arguments.size() <= 1) return std::nullopt;
  const std::string& first = arguments[1];
  if (arguments.size() == 2 && (first == "--version" || first == "-V")) {
    std::cout << quorvel::version_text(
        "quorvel-translate", quorvel::search_roots(quorvel::executable_path(), settings.engine));
    return 0;
  }
  if (arguments.size() == 2 && (first == "--help" || first == "-h")) {
    std::cout << HELP;
    return 0;
  }
  // A host configured with a stray argument still gets its server: the argument is named on
  // the error stream, which hosts show in their logs, and otherwise ignored.
  std::cerr << "quorvel-translate takes no arguments but --version or --help; ignoring " << first
            << "\n";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const quorvel::Settings settings =
      quorvel::read_settings(&quorvel::env_var, quorvel::usable_processor_count());
  if (auto status = answer_arguments(argc, argv, settings)) return *status;
  quorvel::ignore_write_signals();
  quorvel::use_binary_standard_streams();
  quorvel::return_large_blocks_to_system();
  // Before any thread starts, so that only the watcher below takes these signals.
  quorvel::block_stop_signals();
  if (!settings.limits.call_warning.empty()) {
    std::cerr << "[corvane] " << settings.limits.call_warning << "\n";
  }
  quorvel::McpServer server = quorvel::make_server(quorvel::open_backend(settings));
  server.call_limit = settings.limits.call;
  server.handler.defaults.glossary = settings.glossary;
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
