/*
 * Turns a glossary file into the term list that a translation request carries. attach_glossary
 * loads the file through read_glossary, which hands the bytes to parse_glossary; that checks the
 * encoding, lets the path's extension choose the CSV or TBX reader, and puts the path in front of
 * the reader's message. The CSV route checks the header first, then the width of each row, and
 * passes the collected terms to checked_terms. A failure at one step ends the load, so a request
 * gets the whole glossary or none of it.
 */
#include "translation/glossary/glossary.h"

#include <fmt/core.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/files.h"
#include "platform/text.h"
#include "translation/glossary/csv.h"
#include "translation/glossary/tbx.h"

namespace quorvel {

namespace {

constexpr std::size_t SOURCE_COLUMN = 0;
constexpr std::size_t TARGET_COLUMN = 1;

std::unexpected<Error> bad(std::string what) {
  return fail(ErrorKind::invalid_argument, std::move(what));
}

// The lower-case text after the file name's last dot. A dot before the last slash belongs to a
// directory: "v1.2/terms" gives an empty extension, which parse_glossary reads as comma-separated.
std::string extension_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return ascii_lower(path.substr(dot + 1));
}

// The header must open with source and target; further columns (notes, domains) are kept out.
Result<void> check_header(const CsvRecord& header) {
  const auto name = [&](std::size_t i) { return ascii_lower(trim(header.fields[i])); };
  if (header.fields.size() < 2 || name(SOURCE_COLUMN) != "source" ||
      name(TARGET_COLUMN) != "target") {
    return bad(at_place(header.place.line, 1,
                        "unknown header: the first line must name the columns source,target "
                        "(further columns such as note may follow)"));
  }
  for (std::size_t i = 2; i < header.fields.size(); ++i) {
    // Extra columns are not read, but a blank name or a second "source" or "target" would leave
    // the layout ambiguous. The message counts columns from 1, so index 2 is reported as column 3.
    if (name(i).empty() || name(i) == "source" || name(i) == "target") {
      return bad(at_place(header.place.line, 1,
                          fmt::format("unknown header: column {} needs a name of its own", i + 1)));
    }
  }
  return {};
}

// The line of the first byte that is not UTF-8, so the author can find it.
std::size_t line_of_bad_byte(std::string_view text) {
  std::size_t pos = 0;
  std::size_t line = 1;
  while (pos < text.size()) {
    auto c = next_char(text, pos);
    if (!c) break;
    if (*c == U'\n') ++line;
  }
  return line;
}

}  // namespace

Result<std::vector<GlossaryTerm>> parse_glossary_csv(std::string_view content, char separator) {
  auto records = read_csv(content, separator);
  if (!records) {
    return bad(
        at_place(records.error().place.line, records.error().place.column, records.error().what));
  }
  if (records->empty()) return bad("the file holds no header and no terms");
  if (auto header = check_header(records->front()); !header) return std::unexpected(header.error());
  // The header sets the upper limit for the rows below. Under source,target,note a row may hold
  // two or three fields; a fourth is refused, which catches an unquoted comma inside a term.
  const std::size_t columns = records->front().fields.size();
  std::vector<GlossaryTerm> terms;
  for (std::size_t i = 1; i < records->size(); ++i) {
    const CsvRecord& row = (*records)[i];
    if (row.fields.size() < 2) {
      return bad(at_place(row.place.line, 1, "missing target (no separator after the source)"));
    }
    if (row.fields.size() > columns) {
      return bad(at_place(
          row.place.line, 1,
          fmt::format("{} fields, but the header names {} columns", row.fields.size(), columns)));
    }
    // The line has to travel with the term: blank lines and quoted line breaks mean it cannot be
    // worked out from the row's index.
    terms.push_back({row.fields[SOURCE_COLUMN], row.fields[TARGET_COLUMN], row.place.line});
  }
  return checked_terms(std::move(terms));
}

Result<Glossary> parse_glossary(const std::string& path, std::string_view content,
                                std::string_view target, const std::optional<std::string>& source) {
  if (!is_valid_utf8(content)) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("glossary {}: line {}: not UTF-8 text (save the file as UTF-8)", path,
                            line_of_bad_byte(content)));
  }
  const std::string extension = extension_of(path);
  Result<std::vector<GlossaryTerm>> terms =
      extension == "tbx" || extension == "xml"   ? parse_glossary_tbx(content, target, source)
      : extension == "tsv" || extension == "tab" ? parse_glossary_csv(content, '\t')
                                                 : parse_glossary_csv(content, ',');
  if (!terms) {
    // The reader's own error kind is replaced, so callers see invalid_argument whatever failed.
    return fail(ErrorKind::invalid_argument,
                fmt::format("glossary {}: {}", path, terms.error().message));
  }
  return Glossary{path, std::move(*terms)};
}

Result<Glossary> read_glossary(const std::string& path, std::string_view target,
                               const std::optional<std::string>& source) {
  auto content = read_file(path, GLOSSARY_MAX_BYTES);
  if (!content) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("glossary {}: {}", path, content.error().message));
  }
  return parse_glossary(path, *content, target, source);
}

Result<void> attach_glossary(TranslationRequest& request, const std::string& path) {
  auto glossary = read_glossary(path, request.target, request.source);
  if (!glossary) return std::unexpected(glossary.error());
  // Assigned only after a successful read, so a failure leaves the request's glossary as it was.
  request.glossary = std::make_shared<const Glossary>(std::move(*glossary));
  return {};
}

}  // namespace quorvel
