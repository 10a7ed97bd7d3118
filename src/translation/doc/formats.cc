/*
 * Maps file extensions to readers and writers, and adapts functions of differing signatures to the
 * two function pointer types a table row holds. A caller picks a row by extension and calls its
 * reader, which wraps the parsed content in a Document together with a pointer back to that same
 * row. Writing later follows this pointer, so the output path's extension plays no part in
 * choosing the writer. The row is found by comparing reader addresses, which works because each
 * row has a reader instantiation of its own.
 */
#include "translation/doc/formats.h"

#include <fmt/core.h>

#include <type_traits>

#include "translation/doc/ass.h"
#include "translation/doc/docx.h"
#include "translation/doc/epub.h"
#include "translation/doc/html.h"
#include "translation/doc/odf.h"
#include "translation/doc/pdf/pdf.h"
#include "translation/doc/plain_text.h"
#include "translation/doc/po.h"
#include "translation/doc/pptx.h"
#include "translation/doc/subtitles.h"
#include "translation/doc/text_encoding.h"
#include "translation/doc/xliff.h"
#include "translation/doc/xlsx.h"

namespace quorvel {
namespace {

using Reader = Result<Document> (*)(const std::string& path, std::string_view target);

// Declared ahead of the table because the two are circular: the reader templates call this
// function, and the table it searches holds the addresses of those templates' instantiations.
const FileFormat* row_reading_with(Reader reader);

template <auto parser>
Result<Document> parse_file(const std::string& path, std::string_view target) {
  // The lambda is called at once so that `parsed` can take whichever result type the parser has;
  // only the branch that fits the parser's signature is compiled.
  auto parsed = [&] {
    // Readers whose reading depends on the target (a catalogue in another language).
    if constexpr (std::is_invocable_v<decltype(parser), const std::string&, std::string_view>) {
      return parser(path, target);
    } else {
      return parser(path);
    }
  }();
  if (!parsed) return std::unexpected(parsed.error());
  std::string read_as;
  // Document types without a `read_as` or `left_out` member compile too and leave the string or
  // record empty. Both are copied out here, before the content is moved from below.
  if constexpr (requires { parsed->read_as; }) read_as = parsed->read_as;
  LeftOut left_out;
  if constexpr (requires { parsed->left_out; }) left_out = parsed->left_out;
  return Document{std::move(*parsed), row_reading_with(parse_file<parser>), std::move(read_as),
                  std::move(left_out)};
}

// The format is a template argument, not a run-time one, so each package format yields a distinct
// function whose address identifies its row.
template <const PackageFormat& format>
Result<Document> parse_package(const std::string& path, std::string_view /*target*/) {
  auto parsed = extract_package(path, format);
  if (!parsed) return std::unexpected(parsed.error());
  return Document{std::move(*parsed), row_reading_with(parse_package<format>)};
}

// Gives a typed writer the table's signature. Content of another type makes get_if return null and
// becomes an invalid_argument error before the writer runs.
template <class Content, auto writer>
Result<std::string> write_as(const DocumentContent& content, const Translations& translations,
                             const std::string& output_path, const WriteOptions& options) {
  const auto* document = std::get_if<Content>(&content);
  if (document == nullptr) {
    return fail(ErrorKind::invalid_argument, "the document is not of its format's kind");
  }
  // The first signature that fits wins: full options, then the target tag alone, then neither.
  if constexpr (std::is_invocable_v<decltype(writer), const Content&, const Translations&,
                                    const std::string&, const WriteOptions&>) {
    return writer(*document, translations, output_path, options);
  } else if constexpr (std::is_invocable_v<decltype(writer), const Content&, const Translations&,
                                           const std::string&, const std::string&>) {
    // Writers that only need the target tag (plural forms, language attributes).
    return writer(*document, translations, output_path, options.target);
  } else {
    // Such a writer has no note to give, so success becomes an empty string.
    auto written = writer(*document, translations, output_path);
    if (!written) return std::unexpected(written.error());
    return std::string();
  }
}

// Every package row: the target goes to the parts that name their language (EPUB's).
Result<std::string> write_book(const PackageDocument& document, const Translations& translations,
                               const std::string& output_path, const WriteOptions& options) {
  auto written = write_package(document, translations, output_path, options.target);
  if (!written) return std::unexpected(written.error());
  return std::string();
}

constexpr auto PACKAGE = write_as<PackageDocument, write_book>;

// write_html yields no text on success, so it cannot be returned directly as a
// Result<std::string>; this wrapper supplies the empty note.
Result<std::string> write_page(const HtmlDocument& document, const Translations& translations,
                               const std::string& output_path, const WriteOptions& options) {
  auto written = write_html(document, translations, output_path, options.target);
  if (!written) return std::unexpected(written.error());
  return std::string();
}

constexpr std::string_view DOCX[] = {"docx"};
constexpr std::string_view PPTX[] = {"pptx"};
constexpr std::string_view XLSX[] = {"xlsx"};
constexpr std::string_view ODT[] = {"odt"};
constexpr std::string_view ODS[] = {"ods"};
constexpr std::string_view ODP[] = {"odp"};
constexpr std::string_view SUBTITLES[] = {"srt", "vtt"};
constexpr std::string_view PLAIN[] = {"txt"};
constexpr std::string_view MARKDOWN[] = {"md", "markdown"};
constexpr std::string_view PDF[] = {"pdf"};
constexpr std::string_view HTML[] = {"html", "htm", "xhtml"};
constexpr std::string_view EPUB[] = {"epub"};
constexpr std::string_view XLIFF[] = {"xlf", "xliff"};
constexpr std::string_view PO[] = {"po", "pot"};
constexpr std::string_view ASS[] = {"ass", "ssa"};

// No two rows may share a reader, since the lookup by reader stops at the first match. TXT and
// Markdown share a writer but differ in parser, so a Markdown document still gets the Markdown
// row. Without QUORVEL_HAVE_PDF there is no PDF row, and looking up "pdf" gives nullptr.
const FileFormat FORMATS[] = {
    {"DOCX", DOCX, parse_package<DOCX_FORMAT>, PACKAGE, "docx"},
    {"PPTX", PPTX, parse_package<PPTX_FORMAT>, PACKAGE, "pptx"},
    {"XLSX", XLSX, parse_package<XLSX_FORMAT>, PACKAGE, "xlsx"},
    {"ODT", ODT, parse_package<ODT_FORMAT>, PACKAGE, "odt"},
    {"ODS", ODS, parse_package<ODS_FORMAT>, PACKAGE, "ods"},
    {"ODP", ODP, parse_package<ODP_FORMAT>, PACKAGE, "odp"},
    {"SRT and VTT",
     SUBTITLES,
     parse_file<parse_subtitles>,
     write_as<SubtitleDocument, write_subtitles>,
     {}},
    {"TXT", PLAIN, parse_file<parse_plain_text>, write_as<PlainDocument, write_plain_text>, "txt"},
    {"Markdown",
     MARKDOWN,
     parse_file<parse_markdown>,
     write_as<PlainDocument, write_plain_text>,
     {}},
    {"EPUB", EPUB, parse_package<EPUB_FORMAT>, PACKAGE, "epub"},
    {"HTML", HTML, parse_file<parse_html>, write_as<HtmlDocument, write_page>, {}},
    // A translated template is a catalogue for one language: a .pot comes back as .po.
    {"PO and POT", PO, parse_file<parse_po>, write_as<PoDocument, write_po>, "po"},
    {"XLIFF", XLIFF, parse_file<parse_xliff>, write_as<XliffDocument, write_xliff>, {}},
    {"ASS and SSA", ASS, parse_file<parse_ass>, write_as<AssDocument, write_ass>, {}},
#if QUORVEL_HAVE_PDF
    {"PDF", PDF, parse_file<parse_pdf>, write_as<PdfDocument, write_pdf>, "pdf", true},
#endif
};

// The row whose reader is `reader`: a reader names no row of its own, so that one template
// serves every row that reads the same way.
const FileFormat* row_reading_with(Reader reader) {
  for (const auto& format : FORMATS) {
    if (format.parse == reader) return &format;
  }
  return nullptr;
}

}  // namespace

std::span<const FileFormat> file_formats() {
  return FORMATS;
}

// The comparison is exact: "htm" finds the HTML row, while "HTM" or ".htm" finds none.
const FileFormat* format_for_extension(std::string_view extension) {
  for (const auto& format : FORMATS) {
    for (auto known : format.extensions) {
      if (known == extension) return &format;
    }
  }
  return nullptr;
}

Result<std::string> write_document(const Document& document, const Translations& translations,
                                   const std::string& output_path, const WriteOptions& options) {
  // Checked before any writer runs, since writers look translations up by segment index: 3
  // translations for 4 segments fail here.
  std::size_t segments = document_segments(document).size();
  if (translations.size() != segments) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("{} translations for {} segments", translations.size(), segments));
  }
  if (document.format == nullptr) {
    return fail(ErrorKind::invalid_argument, "the document was read by no format");
  }
  auto note = document.format->write(document.content, translations, output_path, options);
  if (!note) return note;
  // The note joins up to three parts in a fixed order: the encoding the input was read as, the
  // writer's own note, then what was left out.
  return encoding_note(document.read_as) + *note + left_out_note(document.left_out);
}

}  // namespace quorvel
