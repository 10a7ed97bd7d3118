#pragma once
// "Translate this file" and "translate this text" as jobs that any front end can run: each
// is prepared first (every check that needs no model, the document parsed), then run on a
// generator with a Progress. The MCP tool handlers word their arguments into these.

#include <optional>
#include <string>
#include <string_view>

#include "engine/generator.h"
#include "platform/error.h"
#include "translation/doc/document.h"
#include "translation/glossary/term_translation.h"
#include "translation/pipeline.h"
#include "translation/progress.h"
#include "translation/request.h"

namespace quorvel {

struct FileJob {
  std::string path;  // the input as given
  TranslationRequest request;
  Document document;
  std::string output_path;
  bool bilingual = false;  // each original page followed by its translation
};

struct TextJob {
  std::string text;  // exactly as sent
  TranslationRequest request;
};

/// What a finished job says: the text every front end has always shown, and the same facts
/// as fields for clients that read them rather than the prose.
struct JobResult {
  std::string text;
  std::string target;
  /// The source tag the prompts named: the caller's, or the one detected from the text (for
  /// a document, from its leading paragraphs).
  std::string source;
  // A file job's only.
  std::string output_path;
  std::size_t paragraphs = 0;  // every paragraph of the document
  std::size_t kept = 0;        // kept in the original language
  /// Model answers the translation memory gave instead of the model (a call made again goes
  /// on where it stopped).
  std::size_t remembered = 0;
  FallbackCounts fallback;
  /// With a glossary: term occurrences written, and segments that needed the fallback for them.
  std::optional<TermCounts> terms;
};

/// "file not found: {}" unless `path` names an existing regular file (links followed).
Result<void> check_input_file(const std::string& path);

/// "unknown language tag: {}. Use one of: {}" unless `tag` is one of the target tags, exactly.
Result<void> check_target_tag(const std::string& tag);

/// The checks of a text before its target: not empty, at most 12000 characters.
Result<void> check_text(const std::string& text);

/// Chooses the parser from the extension, parses the input and checks that the output
/// (`output_path`, or the default beside the input) can be written, so that no error waits
/// until after the translation. A bilingual copy is refused for formats that make none.
Result<FileJob> prepare_file_job(const std::string& path, TranslationRequest request,
                                 const std::optional<std::string>& output_path,
                                 bool bilingual = false);

/// Translates and writes the document; the result text names the output. A stop asked for
/// through `progress` ends it with an error of kind `cancelled` and nothing written.
Result<JobResult> run_file_job(const FileJob& job, Generator& generator, Progress& progress);

/// The translation alone as the text, or "could not produce a reliable translation for that
/// text".
Result<JobResult> run_text_job(const TextJob& job, Generator& generator, Progress& progress);

/// Whether files with this (lower-cased) extension can be translated.
bool is_supported_extension(std::string_view extension);

/// The input path with "<target>." put before its last extension, which becomes the extension
/// its format writes when that differs (guide.pot: guide.de.po).
std::string default_output_path(const std::string& path, const std::string& target);

/// The extension of the final path component, ASCII lower-cased; empty when there is none.
std::string file_extension(const std::string& path);

}  // namespace quorvel
