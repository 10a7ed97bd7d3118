// quorvel: the terminal face of the translator. Translates files, folders and texts with the
// same jobs as the MCP server, on this machine's model.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <thread>

#include "cli/doctor_command.h"
#include "cli/model_pull.h"
#include "cli/pull_source.h"
#include "cli/translate_command.h"
#include "engine/engine_build.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/processors.h"
#include "platform/system.h"
#include "server/tools.h"
#include "translation/backend.h"

namespace {

// What the command line asked for. CLI11 writes into the fields while it parses, so the
// record stays where it was made until the command has run.
struct Commands {
  quorvel::TranslateOptions translate;
  std::optional<std::string> text;
  std::string text_to;
  std::optional<std::string> text_glossary;
  quorvel::PullOptions pull;
  CLI::App* files = nullptr;
  CLI::App* texts = nullptr;
  CLI::App* doctor = nullptr;
  CLI::App* model_pull = nullptr;
};

// Ctrl-C stops the translation at once (nothing half-written stays); a second one ends the
// process.
void watch_stop_signals(std::stop_source& stop) {
  std::thread([&stop] {
    quorvel::wait_stop_signal();
    stop.request_stop();
    quorvel::die_of_signal(quorvel::wait_stop_signal());
  }).detach();
}

constexpr const char* GLOSSARY_HELP =
    "terms to use: CSV/TSV (header source,target) or TBX; default $TRANSLATE_GLOSSARY";

// The command that does a tool's job, named and described by the tool's row.
CLI::App* add_tool_command(CLI::App& app, quorvel::ToolId id) {
  const quorvel::ToolDef& tool = quorvel::tool_def(id);
  return app.add_subcommand(tool.command, tool.command_help);
}

void add_translate_command(CLI::App& app, Commands& commands) {
  quorvel::TranslateOptions& translate = commands.translate;
  auto* files = add_tool_command(app, quorvel::ToolId::translate_file);
  files
      ->add_option("paths", translate.paths,
                   "files (" + quorvel::described_formats() + ") and folders")
      ->required();
  files->add_option("--to", translate.to, "target language tag, such as fr or zh-TW")->required();
  files->add_option("-o,--output", translate.output,
                    "output file for one file; output folder for several");
  files->add_flag("-r,--recursive", translate.recursive, "include sub-folders");
  files->add_flag("-f,--force", translate.force, "translate even when the output is newer");
  files->add_flag("--bilingual", translate.bilingual,
                  "PDF: each original page followed by its translated page");
  files->add_option("--glossary", translate.glossary, GLOSSARY_HELP);
  commands.files = files;
}

void add_text_command(CLI::App& app, Commands& commands) {
  auto* texts = add_tool_command(app, quorvel::ToolId::translate_text);
  texts->add_option("text", commands.text, "the text");
  texts->add_option("--to", commands.text_to, "target language tag")->required();
  texts->add_option("--glossary", commands.text_glossary, GLOSSARY_HELP);
  commands.texts = texts;
}

void add_model_command(CLI::App& app, Commands& commands) {
  auto* model = app.add_subcommand("model", "get the translation model");
  model->require_subcommand(1);
  auto* model_pull = model->add_subcommand(
      "pull", "install a GGUF model as the default model (without a source: where to get it)");
  model_pull->add_option("source", commands.pull.source,
                         "a GGUF file, a file://, http:// or https:// address, or a hub name "
                         "hf:OWNER/REPO/FILE.gguf or hf:OWNER/REPO:QUANT (such as Q4_K_M)");
  model_pull->add_option("--sha256", commands.pull.sha256, "the checksum the download must have");
  commands.model_pull = model_pull;
}

void add_commands(CLI::App& app, Commands& commands) {
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", [] {
    const quorvel::Settings settings =
        quorvel::read_settings(&quorvel::env_var, quorvel::usable_processor_count());
    std::string text = quorvel::version_text(
        "quorvel", quorvel::search_roots(quorvel::executable_path(), settings.engine));
    text.pop_back();  // CLI11 ends the line itself
    return text;
  });
  add_translate_command(app, commands);
  add_text_command(app, commands);
  commands.doctor = app.add_subcommand("doctor", "check the engine, the model and the machine");
  add_model_command(app, commands);
}

// Parses the command line into `app`; an exit status when the process ends here (help shown
// or a usage error).
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
  // CLI11 takes the arguments last one first, without the program's name.
  std::vector<std::string> arguments = quorvel::command_line_arguments(argc, argv);
  if (!arguments.empty()) app.name(arguments.front());
  std::reverse(arguments.begin(), arguments.end());
  if (!arguments.empty()) arguments.pop_back();
  try {
    app.parse(arguments);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : quorvel::EXIT_USAGE;
  }
  return std::nullopt;
}

int run_command(const Commands& commands, std::stop_token stop) {
  // Read once, here: nothing below reads the environment again.
  const quorvel::Settings settings =
      quorvel::read_settings(&quorvel::env_var, quorvel::usable_processor_count());
  if (*commands.doctor) return quorvel::run_doctor(settings, stdout);
  if (*commands.model_pull) {
    quorvel::PullOptions pull = commands.pull;
    pull.hub = settings.hub.value_or(quorvel::DEFAULT_HUB_ENDPOINT);
    if (pull.hub.empty()) pull.hub = quorvel::DEFAULT_HUB_ENDPOINT;
    return quorvel::run_model_pull(pull, stop, stdout, stderr, quorvel::stderr_is_terminal());
  }
  std::unique_ptr<quorvel::Backend> backend = quorvel::open_backend(settings);
  if (*commands.files) {
    quorvel::TranslateOptions translate = commands.translate;
    if (!translate.glossary) translate.glossary = settings.glossary;
    return quorvel::run_translate(translate, *backend, stop, stdout, stderr,
                                  quorvel::stderr_is_terminal());
  }
  return quorvel::run_text(commands.text, commands.text_to, *backend, stop, stdout, stderr,
                           commands.text_glossary ? commands.text_glossary : settings.glossary);
}

}  // namespace

int main(int argc, char** argv) {
  quorvel::ignore_write_signals();
  quorvel::use_binary_standard_streams();
  quorvel::return_large_blocks_to_system();
  // Before any thread starts, so that only the watcher below takes these signals.
  quorvel::block_stop_signals();
  std::stop_source stop;
  watch_stop_signals(stop);

  CLI::App app{"Translates documents and texts with the model on this machine."};
  Commands commands;
  add_commands(app, commands);
  if (auto exit_status = parse_command_line(app, argc, argv)) return *exit_status;
  return run_command(commands, stop.get_token());
}
