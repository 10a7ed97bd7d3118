#include "translation/glossary/csv.h"

#include <utility>

namespace quorvel {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Walks the text byte by byte, keeping the line and column of the next byte.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  TextPlace place() const { return place_; }
  char take() {
    const char c = text_[at_++];
    if (c == '\n') {
      place_ = {place_.line + 1, 1};
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++place_.column;  // continuation bytes belong to the character before
    }
    return c;
  }
  // A record ends here: a line feed, or a carriage return before one or at the end.
  bool at_record_end() const {
    return peek() == '\n' || (peek() == '\r' && (peek(1) == '\n' || at_ + 1 == text_.size()));
  }
  void skip_record_end() {
    if (peek() == '\r') take();
    if (peek() == '\n') take();
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  TextPlace place_;
};

std::unexpected<CsvProblem> problem(TextPlace place, std::string what) {
  return std::unexpected(CsvProblem{place, std::move(what)});
}

// One quoted field, the cursor on its opening quote; leaves it after the closing one.
std::expected<std::string, CsvProblem> quoted_field(Cursor& cursor, char separator) {
  const TextPlace opening = cursor.place();
  cursor.take();
  std::string field;
  while (true) {
    if (cursor.done()) return problem(opening, "quote opened here is never closed");
    const char c = cursor.take();
    if (c != '"') {
      field += c;
      continue;
    }
    if (cursor.peek() == '"') {
      field += cursor.take();
      continue;
    }
    if (cursor.done() || cursor.peek() == separator || cursor.at_record_end()) return field;
    return problem(cursor.place(),
                   "text after a closing quote (a quote inside a quoted "
                   "field is written twice)");
  }
}

// One unquoted field; leaves the cursor on the separator or the record end.
std::expected<std::string, CsvProblem> plain_field(Cursor& cursor, char separator) {
  std::string field;
  while (!cursor.done() && cursor.peek() != separator && !cursor.at_record_end()) {
    if (cursor.peek() == '"') {
      return problem(cursor.place(), "quote inside an unquoted field (quote the whole field)");
    }
    field += cursor.take();
  }
  return field;
}

std::expected<CsvRecord, CsvProblem> record(Cursor& cursor, char separator) {
  CsvRecord out;
  out.place = cursor.place();
  while (true) {
    auto field =
        cursor.peek() == '"' ? quoted_field(cursor, separator) : plain_field(cursor, separator);
    if (!field) return std::unexpected(field.error());
    out.fields.push_back(std::move(*field));
    if (cursor.peek() != separator || cursor.done()) break;
    cursor.take();
  }
  cursor.skip_record_end();
  return out;
}

bool is_blank_record(const CsvRecord& record) {
  return record.fields.size() == 1 &&
         record.fields[0].find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

std::expected<std::vector<CsvRecord>, CsvProblem> read_csv(std::string_view text, char separator) {
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  Cursor cursor(text);
  std::vector<CsvRecord> records;
  while (!cursor.done()) {
    auto next = record(cursor, separator);
    if (!next) return std::unexpected(next.error());
    if (!is_blank_record(*next)) records.push_back(std::move(*next));
  }
  return records;
}

}  // namespace quorvel
