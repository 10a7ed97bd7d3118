#pragma once
// A strict reader of comma- or tab-separated values (RFC 4180): quoted fields may hold the
// separator, line breaks and doubled quotes; anything the rules do not allow is reported with
// its place rather than guessed at, so that a glossary is never read differently from what
// its author meant. Pure functions; any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// A place in a text: line and column (in characters) both count from 1.
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;

  bool operator==(const TextPlace&) const = default;
};

struct CsvRecord {
  std::vector<std::string> fields;
  TextPlace place;  // where the record starts
};

struct CsvProblem {
  TextPlace place;
  std::string what;
};

/// The records of `text` (UTF-8, a leading byte-order mark skipped), separated by `separator`.
/// Records end at a line feed or a carriage return and line feed; blank lines are left out;
/// a line feed at the end adds no record. Fails on a quote inside an unquoted field, text
/// after a closing quote, and a quote never closed (placed at its opening quote).
std::expected<std::vector<CsvRecord>, CsvProblem> read_csv(std::string_view text, char separator);

}  // namespace quorvel
