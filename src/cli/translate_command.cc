/*
 * Runs translations for a terminal, either of files and folders or of one text. For files, the
 * target tag and glossary are checked first, then the paths are expanded into a plan of input and
 * output pairs, which a loop works through one by one. The request is built once and reused by
 * every file, while each file opens its own backend call. Results go to `out` and everything else
 * to `err`, so the two can be redirected apart. A text takes a shorter path through the same
 * request builder, with no plan and no progress bar.
 */
#include "cli/translate_command.h"

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <system_error>

#include "cli/progress_bar.h"
#include "platform/paths.h"
#include "translation/glossary/glossary.h"
#include "translation/jobs.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The request for `to`, with the glossary read before anything is translated.
Result<TranslationRequest> request_for(const std::string& to,
                                       const std::optional<std::string>& glossary) {
  TranslationRequest request{to, std::nullopt};
  // An empty glossary path counts as no glossary.
  if (glossary && !glossary->empty()) {
    if (auto read = attach_glossary(request, *glossary); !read) {
      return std::unexpected(read.error());
    }
  }
  return request;
}

bool supported(const fs::path& file) {
  return is_supported_extension(file_extension(path_to_utf8(file)));
}

// name.<to>.<ext>: what an earlier run wrote for this target, not an input.
bool is_own_output(const fs::path& file, const std::string& to) {
  // With `to` as "fr", "report.fr.pdf" has the stem "report.fr" and is left out, while "fr.pdf"
  // has the stem "fr", without the dot, and stays an input.
  return path_to_utf8(file.stem()).ends_with("." + to);
}

// The supported files under `folder`, in name order.
std::vector<fs::path> files_in(const fs::path& folder, bool recursive, const std::string& to) {
  std::vector<fs::path> found;
  std::error_code error;
  auto take = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file(error) && supported(entry.path()) &&
        !is_own_output(entry.path(), to)) {
      found.push_back(entry.path());
    }
  };
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) take(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(folder, error)) take(entry);
  }
  // Directory iteration has no specified order; sorting makes runs over the same files go in the
  // same order.
  std::sort(found.begin(), found.end());
  return found;
}

// The default name is re-rooted by text alone, so the output need not exist yet. If it is
// docs/a/b.fr.pdf, with root docs and output folder out, the relative part a/b.fr.pdf gives
// out/a/b.fr.pdf.
std::string output_for(const fs::path& input, const fs::path& root, const TranslateOptions& options,
                       bool single_file) {
  const std::string named = default_output_path(path_to_utf8(input), options.to);
  if (!options.output) return named;
  if (single_file) return *options.output;
  const fs::path relative = path_from_utf8(named).lexically_relative(root);
  return path_to_utf8(path_from_utf8(*options.output) / relative);
}

// A missing output or an unreadable time counts as out of date, and so do equal times, so in doubt
// the file is translated again.
bool up_to_date(const PlannedFile& file) {
  std::error_code error;
  auto output_time = fs::last_write_time(file.output, error);
  if (error) return false;
  auto input_time = fs::last_write_time(file.input, error);
  return !error && output_time > input_time;
}

}  // namespace

TranslationPlan plan_translation(const TranslateOptions& options) {
  TranslationPlan plan;
  // Only a lone path that is not a folder makes `output` a file name; with a folder or several
  // paths it is a folder.
  const bool single_file =
      options.paths.size() == 1 && !fs::is_directory(path_from_utf8(options.paths.front()));
  for (const auto& given : options.paths) {
    std::error_code error;
    const fs::path path = path_from_utf8(given);
    if (fs::is_directory(path, error)) {
      for (const auto& file : files_in(path, options.recursive, options.to)) {
        plan.files.push_back({path_to_utf8(file), output_for(file, path, options, false)});
      }
    } else if (auto found = check_input_file(given); !found) {
      plan.errors.push_back(found.error().message);
    } else {
      // The root is the file's own parent, so under an output folder it lands directly, without
      // sub-folders. A file named outright is not tested for being an earlier output.
      plan.files.push_back({given, output_for(path, path.parent_path(), options, single_file)});
    }
  }
  return plan;
}

int run_translate(const TranslateOptions& options, Backend& backend, std::stop_token stop,
                  std::FILE* out, std::FILE* err, bool terminal) {
  if (auto known = check_target_tag(options.to); !known) {
    std::fprintf(err, "%s\n", known.error().message.c_str());
    return EXIT_USAGE;
  }
  auto request = request_for(options.to, options.glossary);
  if (!request) {
    std::fprintf(err, "%s\n", request.error().message.c_str());
    return EXIT_USAGE;
  }
  TranslationPlan plan = plan_translation(options);
  int failed = 0;
  // Paths that cannot be translated count as failures but do not keep the planned files from
  // running.
  for (const auto& message : plan.errors) {
    std::fprintf(err, "%s\n", message.c_str());
    ++failed;
  }
  for (const auto& file : plan.files) {
    if (stop.stop_requested()) return EXIT_STOPPED;
    if (!options.force && up_to_date(file)) {
      std::fprintf(err, "skipped %s: %s is newer (--force translates it again)\n",
                   file.input.c_str(), file.output.c_str());
      continue;
    }
    std::error_code ignored;
    fs::create_directories(path_from_utf8(file.output).parent_path(), ignored);
    auto job = prepare_file_job(file.input, *request, file.output, options.bilingual);
    // Holds the preparation error, or an empty placeholder that the job's result replaces below.
    Result<JobResult> result = job ? Result<JobResult>() : std::unexpected(job.error());
    if (job) {
      auto generator = backend.open_call();
      if (!generator) {
        // Without an engine no later file can go either.
        std::fprintf(err, "%s\n", generator.error().message.c_str());
        return EXIT_FAILED;
      }
      // The stop token travels with the progress object, as `run_file_job` takes none itself.
      ProgressBar progress(err, terminal, path_to_utf8(path_from_utf8(file.input).filename()),
                           stop);
      result = run_file_job(*job, **generator, progress);
      progress.close();
    }
    if (result) {
      std::fprintf(out, "%s\n", result->text.c_str());
      // Output to a pipe is normally buffered in blocks; flushing lets a reader see each result as
      // its file finishes.
      std::fflush(out);
    } else if (result.error().kind == ErrorKind::cancelled) {
      std::fprintf(err, "stopped; nothing was written for %s\n", file.input.c_str());
      return EXIT_STOPPED;
    } else {
      std::fprintf(err, "%s: %s\n", file.input.c_str(), result.error().message.c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : EXIT_FAILED;
}

int run_text(const std::optional<std::string>& text, const std::string& to, Backend& backend,
             std::stop_token stop, std::FILE* out, std::FILE* err,
             const std::optional<std::string>& glossary) {
  // Only an absent text reads standard input, up to its end; an empty string is passed to the
  // check as it is.
  std::string input = text ? *text
                           : std::string(std::istreambuf_iterator<char>(std::cin),
                                         std::istreambuf_iterator<char>());
  if (auto checked = check_text(input); !checked) {
    std::fprintf(err, "%s\n", checked.error().message.c_str());
    return EXIT_USAGE;
  }
  if (auto known = check_target_tag(to); !known) {
    std::fprintf(err, "%s\n", known.error().message.c_str());
    return EXIT_USAGE;
  }
  auto request = request_for(to, glossary);
  if (!request) {
    std::fprintf(err, "%s\n", request.error().message.c_str());
    return EXIT_USAGE;
  }
  // Opened last, so that bad arguments return before the backend is asked for anything.
  auto generator = backend.open_call();
  if (!generator) {
    std::fprintf(err, "%s\n", generator.error().message.c_str());
    return EXIT_FAILED;
  }
  SilentProgress progress(stop);
  auto result = run_text_job({input, std::move(*request)}, **generator, progress);
  if (!result) {
    std::fprintf(err, "%s\n", result.error().message.c_str());
    return result.error().kind == ErrorKind::cancelled ? EXIT_STOPPED : EXIT_FAILED;
  }
  std::fprintf(out, "%s\n", result->text.c_str());
  return 0;
}

}  // namespace quorvel
