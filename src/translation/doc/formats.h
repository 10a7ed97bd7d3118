#pragma once
// The one table of document formats: each row names a format, the extensions that select it,
// its reader, its writer and what that writer writes. The translate tools, the CLI and bench
// all choose a reader here; the Document read carries its row, so write_document (below)
// writes it with the same row's writer.

#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "translation/doc/document.h"

namespace quorvel {

/// What a writer is asked besides the translations.
struct WriteOptions {
  std::string target;      // the target language tag, as the client sent it
  bool bilingual = false;  // each original page followed by its translation (PDF only)
};

struct FileFormat {
  std::string_view name;                         // as the README lists it: DOCX, PPTX, ...
  std::span<const std::string_view> extensions;  // lower case, without the dot
  /// The reader: the document at `path` to translate to `target`, with this row as its format.
  Result<Document> (*parse)(const std::string& path, std::string_view target);
  /// The writer of what the reader made; write_document has checked the translations. The
  /// text it returns is a note for the result (what the writer had to do), often empty.
  Result<std::string> (*write)(const DocumentContent& content, const Translations& translations,
                               const std::string& output_path, const WriteOptions& options);
  /// The extension of what the writer writes; empty when it writes the input's own kind
  /// (an SRT file stays SRT, a VTT file VTT).
  std::string_view writes;
  /// Whether the writer makes bilingual copies.
  bool bilingual = false;
};

/// Every format, in the order the README lists them.
std::span<const FileFormat> file_formats();

/// The format of a (lower-cased) extension, or nullptr.
const FileFormat* format_for_extension(std::string_view extension);

/// Writes the translated copy with the writer of the document's format. Fails with "{}
/// translations for {} segments" (and writes nothing) unless `translations` has one entry
/// per segment; an absent entry keeps the segment's source text. The output replaces
/// `output_path` only once it is complete, so `output_path` may name the input itself. The
/// text returned is the writer's note (often empty).
Result<std::string> write_document(const Document& document, const Translations& translations,
                                   const std::string& output_path,
                                   const WriteOptions& options = {});

}  // namespace quorvel
