#include "translation/jobs.h"

#include <fmt/core.h>

#include <utility>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "translation/detect.h"
#include "translation/doc/formats.h"
#include "translation/glossary/glossary.h"
#include "translation/glossary/term_translation.h"
#include "translation/languages.h"
#include "translation/pipeline.h"

namespace quorvel {

namespace {

constexpr std::size_t MAX_TEXT_CHARS = 12000;

// "; 3 paragraphs translated in pieces between their formatting, 1 without its formatting":
// what the fallback ladder did, or nothing when no answer lost its tags.
std::string ladder_text(const FallbackCounts& counts) {
  const std::pair<std::size_t, std::string_view> rungs[] = {
      {counts.asked_again, "asked again to keep {} formatting"},
      {counts.in_pieces, "translated in pieces between {} formatting"},
      {counts.without_formatting, "without {} formatting"},
      {counts.kept, "kept in the original"},
  };
  std::string text;
  for (const auto& [count, what] : rungs) {
    if (count == 0) continue;
    const bool first = text.empty();
    text += fmt::format("{}{}", first ? "; " : ", ", count);
    if (first) text += count == 1 ? " paragraph" : " paragraphs";
    text += ' ' + fmt::format(fmt::runtime(what), count == 1 ? "its" : "their");
  }
  return text;
}

std::string result_text(const Translations& translations, const FallbackCounts& counts,
                        const std::string& target, const std::string& output_path,
                        std::size_t kept) {
  auto name = target_language_name(target);
  // Kept paragraphs were not translated: the count says so whenever there are any.
  const std::string count =
      kept == 0 ? fmt::format("{}", translations.size())
                : fmt::format("{} of {}", translations.size() - kept, translations.size());
  std::string text =
      fmt::format("Translated {} paragraphs to {}{}. Wrote:\n{}", count,
                  name ? *name : std::string_view(target), ladder_text(counts), output_path);
  if (kept != 0) {
    text += fmt::format(
        "\nNote: {} paragraph(s) were kept in the original language because a reliable "
        "translation could not be produced.",
        kept);
  }
  return text;
}

// "\nGlossary g.csv: 12 term occurrences applied; 2 paragraphs needed the fallback to keep their
// terms": nothing without a glossary.
std::string glossary_text(const TranslationRequest& request, const TermCounts& terms) {
  if (!request.glossary) return {};
  std::string text =
      fmt::format("\nGlossary {}: {} term occurrence{} applied", request.glossary->path,
                  terms.applied, terms.applied == 1 ? "" : "s");
  if (terms.fallback != 0) {
    text += fmt::format("; {} paragraph{} needed the fallback to keep {} terms", terms.fallback,
                        terms.fallback == 1 ? "" : "s", terms.fallback == 1 ? "its" : "their");
  }
  return text + ".";
}

// Byte offset of the dot that starts the extension of the final component, or npos.
std::size_t extension_dot(const std::string& path) {
  std::size_t name_start = path.rfind('/');
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  std::string_view name = std::string_view(path).substr(name_start);
  if (name == "..") return std::string::npos;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string::npos;
  return name_start + dot;
}

std::unexpected<Error> cancelled() {
  return fail(ErrorKind::cancelled, "cancelled");
}

}  // namespace

bool is_supported_extension(std::string_view extension) {
  return format_for_extension(extension) != nullptr;
}

std::string file_extension(const std::string& path) {
  std::size_t dot = extension_dot(path);
  return dot == std::string::npos ? std::string() : ascii_lower(path.substr(dot + 1));
}

std::string default_output_path(const std::string& path, const std::string& target) {
  std::size_t dot = extension_dot(path);
  if (dot == std::string::npos) return path + "." + target;
  // A format that writes another kind names the copy by what it is (a .pot becomes a .po).
  const FileFormat* format = format_for_extension(file_extension(path));
  if (format != nullptr && !format->writes.empty() && format->writes != file_extension(path)) {
    return path.substr(0, dot) + "." + target + "." + std::string(format->writes);
  }
  return path.substr(0, dot) + "." + target + path.substr(dot);
}

Result<void> check_input_file(const std::string& path) {
  // Only regular files: a directory, a pipe or a device cannot be translated and a pipe
  // would block the server forever. A path with a NUL byte names no file.
  if (!has_nul_byte(path) && is_regular_file_at(path_from_utf8(path))) return {};
  return fail(ErrorKind::not_found, fmt::format("file not found: {}", path));
}

Result<void> check_target_tag(const std::string& tag) {
  if (is_target_tag(tag)) return {};
  return fail(ErrorKind::invalid_argument,
              fmt::format("unknown language tag: {}. Use one of: {}", tag, target_tag_list()));
}

Result<void> check_text(const std::string& text) {
  if (trim(text).empty()) return fail(ErrorKind::invalid_argument, "text is empty");
  if (count_chars(text) > MAX_TEXT_CHARS) {
    return fail(ErrorKind::invalid_argument,
                "text too long for translate_text; write it to a file and use translate_file");
  }
  return {};
}

Result<FileJob> prepare_file_job(const std::string& path, TranslationRequest request,
                                 const std::optional<std::string>& output_path, bool bilingual) {
  std::string extension = file_extension(path);
  const FileFormat* format = format_for_extension(extension);
  if (!format) {
    return fail(ErrorKind::invalid_argument, fmt::format("unsupported file type: .{}", extension));
  }
  if (bilingual && !format->bilingual) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("bilingual copies are made of PDF files only, not .{}", extension));
  }
  // The document is read before the engine is touched, so a broken or empty file is reported
  // without loading a model.
  auto document = format->parse(path, request.target);
  if (!document) return std::unexpected(document.error());
  std::string output = output_path ? *output_path : default_output_path(path, request.target);
  if (auto writable = check_writable(output); !writable) {
    return fail(ErrorKind::io,
                fmt::format("cannot write {}: {}", output, writable.error().message));
  }
  return FileJob{path, std::move(request), std::move(*document), std::move(output), bilingual};
}

Result<JobResult> run_file_job(const FileJob& job, Generator& generator, Progress& progress) {
  const std::vector<Segment>& segments = document_segments(job.document);
  // Decided here rather than in the pipeline so that the result can name it.
  TranslationRequest request = job.request;
  if (!request.source) request.source = document_source(request, segments);
  FallbackCounts counts;
  TermCounts terms;
  Translations translations =
      translate_with_terms(generator, request, segments, &progress, &counts, &terms);
  if (progress.stop_token().stop_requested()) return cancelled();
  // With no engine left, the kept paragraphs would be most of the document: write nothing.
  if (auto lost = generator.lasting_failure()) return std::unexpected(*lost);
  auto written = write_document(job.document, translations, job.output_path,
                                {job.request.target, job.bilingual});
  if (!written) return std::unexpected(written.error());
  JobResult result{.target = job.request.target,
                   .source = *request.source,
                   .output_path = job.output_path,
                   .paragraphs = translations.size(),
                   .remembered = generator.remembered(),
                   .fallback = counts,
                   .terms = job.request.glossary ? std::optional(terms) : std::nullopt};
  for (const auto& entry : translations) result.kept += entry ? 0 : 1;
  result.text = result_text(translations, counts, result.target, job.output_path, result.kept) +
                glossary_text(job.request, terms) + *written;
  return result;
}

Result<JobResult> run_text_job(const TextJob& job, Generator& generator, Progress& progress) {
  std::optional<std::string> translation;
  TermCounts terms;
  if (job.request.glossary) {
    const Segment segment{job.text};
    translation =
        translate_with_terms(generator, job.request, {&segment, 1}, &progress, nullptr, &terms)
            .front();
  } else {
    translation = translate_one(generator, job.request, job.text, &progress);
  }
  if (progress.stop_token().stop_requested()) return cancelled();
  if (auto lost = generator.lasting_failure()) return std::unexpected(*lost);
  if (!translation) {
    return fail(ErrorKind::engine, "could not produce a reliable translation for that text");
  }
  // The tag a prompt names for this text: the same detection on the same text.
  return JobResult{.text = std::move(*translation),
                   .target = job.request.target,
                   .source = source_tag_for(job.request, job.text),
                   .remembered = generator.remembered(),
                   .terms = job.request.glossary ? std::optional(terms) : std::nullopt};
}

}  // namespace quorvel
