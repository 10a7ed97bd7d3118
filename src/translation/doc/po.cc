#include "translation/doc/po.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>

#include "platform/files.h"
#include "platform/text.h"
#include "translation/doc/limits.h"
#include "translation/doc/po_header.h"
#include "translation/doc/po_plural_expression.h"
#include "translation/doc/po_plural_forms.h"
#include "translation/doc/po_strings.h"
#include "translation/doc/text_encoding.h"

namespace quorvel {
namespace {

enum class Keyword { none, msgctxt, msgid, msgid_plural, msgstr };

// An entry as read: its lines by part, and its values decoded.
struct ReadEntry {
  std::string comments, keywords, translation, line_end;
  std::size_t first_line = 0;
  std::optional<std::string> context, id, plural;
  std::vector<std::string> strings;  // msgstr, or msgstr[0], msgstr[1]...
  Keyword last = Keyword::none;
};

// A keyword line: which keyword, the msgstr index, and the text after the keyword.
struct KeywordLine {
  Keyword keyword = Keyword::none;
  std::optional<std::size_t> index;
  std::string_view rest;
};

std::unexpected<Error> bad_line(std::size_t number, std::string_view what) {
  return fail(ErrorKind::format, fmt::format("line {}: {}", number, what));
}

std::optional<KeywordLine> keyword_line(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() &&
         (std::islower(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
    ++end;
  }
  std::string_view word = line.substr(0, end);
  KeywordLine out;
  if (word == "msgctxt") out.keyword = Keyword::msgctxt;
  if (word == "msgid") out.keyword = Keyword::msgid;
  if (word == "msgid_plural") out.keyword = Keyword::msgid_plural;
  if (word == "msgstr") out.keyword = Keyword::msgstr;
  if (out.keyword == Keyword::none) return std::nullopt;
  if (out.keyword == Keyword::msgstr && end < line.size() && line[end] == '[') {
    std::size_t close = line.find(']', end);
    if (close == std::string_view::npos || close == end + 1 || close - end > 4) return std::nullopt;
    std::size_t index = 0;
    for (char c : line.substr(end + 1, close - end - 1)) {
      if (c < '0' || c > '9') return std::nullopt;
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    out.index = index;
    end = close + 1;
  }
  if (end >= line.size() || (line[end] != ' ' && line[end] != '\t')) return std::nullopt;
  out.rest = line.substr(end);
  return out;
}

std::vector<std::string_view> flags_of(std::string_view comments) {
  std::vector<std::string_view> flags;
  std::size_t pos = 0;
  while (auto line = next_line(comments, pos)) {
    if (!line->starts_with("#,")) continue;
    std::string_view rest = line->substr(2);
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      auto flag = trim(rest.substr(0, comma));
      if (!flag.empty()) flags.push_back(flag);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return flags;
}

bool has_flag(const std::vector<std::string_view>& flags, std::string_view wanted) {
  for (auto flag : flags) {
    if (flag == wanted) return true;
  }
  return false;
}

// The value a string line adds to, checking the keyword may come where it does.
Result<std::string*> value_for(ReadEntry& entry, const KeywordLine& line, std::size_t number) {
  switch (line.keyword) {
    case Keyword::msgctxt:
      if (entry.id) return bad_line(number, "msgctxt after msgid");
      if (entry.context) return bad_line(number, "a second msgctxt");
      return &entry.context.emplace();
    case Keyword::msgid:
      if (entry.id) return bad_line(number, "a second msgid without msgstr before it");
      return &entry.id.emplace();
    case Keyword::msgid_plural:
      if (!entry.id || entry.plural || entry.last != Keyword::msgid) {
        return bad_line(number, "msgid_plural not right after msgid");
      }
      return &entry.plural.emplace();
    default:
      break;
  }
  if (!entry.id) return bad_line(number, "msgstr without msgid");
  if (line.index.has_value() != entry.plural.has_value()) {
    return bad_line(number, entry.plural ? "a plural entry needs msgstr[n]"
                                         : "msgstr[n] in an entry without msgid_plural");
  }
  if (line.index.value_or(0) != entry.strings.size() || (!line.index && !entry.strings.empty())) {
    return bad_line(number, "msgstr out of order");
  }
  return &entry.strings.emplace_back();
}

po::Message make_message(PoDocument& document, std::string_view text, PercentFormat percent) {
  constexpr std::string_view BLANKS = " \t\r\n";
  std::size_t begin = text.find_first_not_of(BLANKS);
  if (begin == std::string_view::npos) begin = text.size();
  std::size_t end = text.find_last_not_of(BLANKS) + 1;
  if (end < begin) end = begin;
  po::Message message;
  message.segment = document.segments.size();
  message.source = std::string(text);
  message.prefix = std::string(text.substr(0, begin));
  message.suffix = std::string(text.substr(end));
  TaggedText tagged = pin_format_placeholders(text.substr(begin, end - begin), percent);
  message.markup = std::move(tagged.markup);
  const TagPolicy policy = message.markup.empty() ? TagPolicy::none : TagPolicy::required;
  document.segments.push_back(Segment{std::move(tagged.text), policy});
  return message;
}

void append_literal(PoDocument& document, std::string_view text) {
  if (text.empty()) return;
  if (!document.items.empty()) {
    if (auto* literal = std::get_if<po::Literal>(&document.items.back())) {
      literal->text += text;
      return;
    }
  }
  document.items.push_back(po::Literal{std::string(text)});
}

std::string whole_text(const ReadEntry& entry) {
  return entry.comments + entry.keywords + entry.translation;
}

// Reads what the header says of the catalogue: its language, and its own plural rules when
// it names the target's language (a template's rules, often English ones, are not the
// target's).
void read_header(PoDocument& document, std::string_view fields, std::string_view target) {
  document.language = std::string(header_field(fields, "Language"));
  if (document.language.empty()) return;
  document.foreign = !names_target_language(document.language, target);
  if (!document.foreign) {
    document.plural_forms = declared_plural_forms(header_field(fields, "Plural-Forms"));
  }
}

std::string_view line_end_of(const std::string& line_end) {
  return line_end.empty() ? std::string_view("\n") : std::string_view(line_end);
}

// Empty msgstr lines for an entry whose translation is another language's.
std::string empty_translation(const ReadEntry& entry) {
  const auto line_end = line_end_of(entry.line_end);
  if (!entry.plural) return po_string_lines("msgstr", "", line_end);
  std::string out;
  for (std::size_t form = 0; form < entry.strings.size(); ++form) {
    out += po_string_lines(fmt::format("msgstr[{}]", form), "", line_end);
  }
  return out;
}

// Files the entry as a literal, the header, or an entry to translate.
Result<void> file_entry(PoDocument& document, ReadEntry& entry, std::string_view target) {
  if (entry.id && entry.strings.empty())
    return bad_line(entry.first_line, "an entry without msgstr");
  if (!entry.id) {
    append_literal(document, entry.comments);
    return {};
  }
  auto flags = flags_of(entry.comments);
  const bool fuzzy = has_flag(flags, "fuzzy");
  bool translated = false;
  for (const auto& text : entry.strings) translated = translated || !text.empty();
  // The header is a singular entry: a plural one with an empty msgid is kept as it is, or
  // its msgstr[n] lines would be written back as a header's msgstr.
  if (entry.id->empty() && !entry.context && !entry.plural && !document.has_header) {
    document.has_header = true;
    read_header(document, entry.strings.front(), target);
    document.items.push_back(
        po::Header{entry.comments, entry.keywords, entry.strings.front(), entry.line_end});
    return {};
  }
  if (entry.id->empty() || (translated && !fuzzy && !document.foreign)) {
    append_literal(document, whole_text(entry));
    return {};
  }
  if (document.segments.size() + 2 > MAX_DOCUMENT_SEGMENTS) return too_many_segments();
  po::Entry out{entry.comments, entry.keywords, entry.translation, entry.line_end};
  // Another language's translation is no fallback: an entry left untranslated is left empty.
  if (document.foreign && translated) {
    out.translation = empty_translation(entry);
    ++document.replaced;
  }
  out.percent = percent_format(flags);
  out.messages.push_back(make_message(document, *entry.id, out.percent));
  if (entry.plural) out.messages.push_back(make_message(document, *entry.plural, out.percent));
  document.items.push_back(std::move(out));
  return {};
}

// Adds one line that is neither blank nor a comment to the entry.
Result<void> read_string_line(ReadEntry& entry, std::string_view line, std::string_view content,
                              std::size_t number) {
  std::string* value = nullptr;
  std::string_view quoted = content;
  if (content.starts_with('"')) {
    if (entry.last == Keyword::none) return bad_line(number, "a string with no keyword before it");
    value = entry.last == Keyword::msgctxt  ? &*entry.context
            : entry.last == Keyword::msgid  ? &*entry.id
            : entry.last == Keyword::msgstr ? &entry.strings.back()
                                            : &*entry.plural;
  } else {
    auto keyword = keyword_line(content);
    if (!keyword) return bad_line(number, "neither a comment, a keyword nor a quoted string");
    auto found = value_for(entry, *keyword, number);
    if (!found) return std::unexpected(found.error());
    value = *found;
    entry.last = keyword->keyword;
    quoted = keyword->rest;
  }
  auto decoded = read_po_string(quoted);
  if (!decoded) return bad_line(number, "not a well-formed quoted string");
  *value += *decoded;
  (entry.last == Keyword::msgstr ? entry.translation : entry.keywords) += line;
  return {};
}

// Whether the line starts a new entry after the one being read.
bool starts_entry(const ReadEntry& entry, std::string_view content) {
  if (entry.last != Keyword::msgstr) return false;
  return content.starts_with('#') || content.starts_with("msgctxt") ||
         (content.starts_with("msgid") && !content.starts_with("msgid_plural"));
}

Result<void> read_line(PoDocument& document, ReadEntry& entry, std::string_view line,
                       std::size_t number, std::string_view target) {
  std::string_view content = line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0));
  if (content.ends_with('\r')) content.remove_suffix(1);
  std::string_view start = trim_start(content);
  if (start.empty() || starts_entry(entry, start)) {
    if (auto filed = file_entry(document, entry, target); !filed) return filed;
    entry = ReadEntry{};
  }
  if (start.empty()) {
    append_literal(document, line);
    return {};
  }
  if (entry.first_line == 0) {
    entry.first_line = number;
    entry.line_end = std::string(line.substr(content.size()));
  }
  if (!start.starts_with('#')) return read_string_line(entry, line, start, number);
  if (entry.last != Keyword::none) return bad_line(number, "a comment inside an entry");
  entry.comments += line;
  return {};
}

}  // namespace

namespace {

// The comments with "fuzzy" added to the flags (a "#," line of its own when there is none,
// before the previous-msgid lines as gettext orders them).
std::string with_fuzzy_flag(std::string_view comments, std::string_view line_end) {
  if (has_flag(flags_of(comments), "fuzzy")) return std::string(comments);
  std::string out;
  bool added = false;
  std::size_t pos = 0;
  while (pos < comments.size()) {
    std::size_t end = comments.find('\n', pos);
    end = end == std::string_view::npos ? comments.size() : end + 1;
    std::string_view line = comments.substr(pos, end - pos);
    pos = end;
    if (!added && line.starts_with("#|")) {
      out += "#, fuzzy" + std::string(line_end);
      added = true;
    }
    if (!added && line.starts_with("#,")) {
      out += "#, fuzzy,";
      out += line.substr(2);
      added = true;
      continue;
    }
    out += line;
  }
  if (!added) out += "#, fuzzy" + std::string(line_end);
  return out;
}

// The header's comments without its fuzzy flag: the header is filled in now.
std::string without_fuzzy_flag(std::string_view comments) {
  std::string out;
  std::size_t pos = 0;
  while (pos < comments.size()) {
    std::size_t end = comments.find('\n', pos);
    end = end == std::string_view::npos ? comments.size() : end + 1;
    std::string_view line = comments.substr(pos, end - pos);
    pos = end;
    if (!line.starts_with("#,") || !has_flag(flags_of(line), "fuzzy")) {
      out += line;
      continue;
    }
    std::string kept;
    for (auto flag : flags_of(line)) {
      if (flag != "fuzzy") kept += fmt::format("{} {}", kept.empty() ? "#," : ",", flag);
    }
    if (!kept.empty()) out += kept + std::string(line.substr(trim_end(line).size()));
  }
  return out;
}

// A catalogue already in the target language keeps its Language (pt_BR says more than pt)
// and its own plural rules, which its translations follow.
std::string header_text(const po::Header& header, const PluralForms& forms,
                        const PoDocument& document) {
  const bool own_language = !document.foreign && !document.language.empty();
  std::string fields = with_header_field(header.fields, "Language", forms.language, !own_language);
  // The team of another language does not translate this copy.
  if (document.foreign && !header_field(fields, "Language-Team").empty()) {
    fields = with_header_field(fields, "Language-Team", "");
  }
  fields = with_header_field(fields, "MIME-Version", "1.0", false);
  fields = with_header_field(fields, "Content-Type", "text/plain; charset=UTF-8");
  fields = with_header_field(fields, "Content-Transfer-Encoding", "8bit", false);
  fields = with_header_field(fields, "Plural-Forms",
                             fmt::format("nplurals={}; plural={};", forms.count, forms.expression),
                             !document.plural_forms);
  const auto line_end = line_end_of(header.line_end);
  return without_fuzzy_flag(header.comments) + header.keywords +
         po_string_lines("msgstr", fields, line_end);
}

// The translated messages of an entry, or nothing when one is missing or lost a placeholder
// (`unpinned` then counts the entry if it has any).
std::optional<std::vector<std::string>> translated_messages(const po::Entry& entry,
                                                            const Translations& translations,
                                                            std::size_t& unpinned) {
  std::vector<std::string> out;
  bool pinned = false;
  for (const auto& message : entry.messages) {
    pinned = pinned || !find_format_placeholders(message.source, entry.percent).empty();
    const auto& translation = translations[message.segment];
    if (!translation) break;
    auto text = std::string(trim(*translation));
    if (!message.markup.empty()) text = restore_inline_tags(text, message.markup);
    text = message.prefix + text + message.suffix;
    if (!keeps_format_placeholders(message.source, text, entry.percent)) break;
    out.push_back(std::move(text));
  }
  if (out.size() == entry.messages.size()) return out;
  unpinned += pinned ? 1 : 0;
  return std::nullopt;
}

std::string entry_text(const po::Entry& entry, const Translations& translations,
                       const DeclaredPluralForms& forms, std::size_t& unpinned) {
  auto messages = translated_messages(entry, translations, unpinned);
  if (!messages) return entry.comments + entry.keywords + entry.translation;
  const auto line_end = line_end_of(entry.line_end);
  std::string out = with_fuzzy_flag(entry.comments, line_end) + entry.keywords;
  if (messages->size() == 1) return out + po_string_lines("msgstr", messages->front(), line_end);
  for (std::size_t form = 0; form < forms.count; ++form) {
    const bool singular = forms.count > 1 && form == forms.one;
    out +=
        po_string_lines(fmt::format("msgstr[{}]", form), (*messages)[singular ? 0 : 1], line_end);
  }
  return out;
}

// A header for a file that has none: the plural forms need one.
std::string new_header(const PluralForms& forms) {
  po::Header header{"", "msgid \"\"\n", "", "\n"};
  return header_text(header, forms, PoDocument{}) + "\n";
}

}  // namespace

Result<PoDocument> split_po(std::string_view text, std::string_view target) {
  PoDocument document;
  ReadEntry entry;
  std::size_t pos = 0;
  for (std::size_t number = 1; pos < text.size(); ++number) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    auto read = read_line(document, entry, text.substr(pos, end - pos), number, target);
    if (!read) return std::unexpected(read.error());
    pos = end;
  }
  if (auto filed = file_entry(document, entry, target); !filed) {
    return std::unexpected(filed.error());
  }
  if (document.segments.empty()) return fail(ErrorKind::format, "no messages to translate");
  return document;
}

namespace {

// The charset a catalogue's header declares ("Content-Type: text/plain; charset=ISO-8859-1"),
// read from the bytes before they are decoded; the header is the first entry.
std::string_view declared_charset(std::string_view bytes) {
  const std::size_t field = bytes.substr(0, 1 << 16).find("Content-Type:");
  if (field == std::string_view::npos) return {};
  const std::size_t line_end = std::min(bytes.find('\n', field), bytes.size());
  const std::size_t at = bytes.substr(0, line_end).find("charset=", field);
  if (at == std::string_view::npos) return {};
  const std::size_t begin = at + 8;
  std::size_t end = begin;
  while (end < line_end && bytes[end] != '\\' && bytes[end] != '"' && bytes[end] != ';' &&
         bytes[end] != ' ') {
    ++end;
  }
  return bytes.substr(begin, end - begin);
}

}  // namespace

Result<PoDocument> parse_po(const std::string& path, std::string_view target) {
  auto bytes = read_file(path, MAX_TEXT_FILE_BYTES);
  if (!bytes) return std::unexpected(bytes.error());
  // Templates say "charset=CHARSET" until someone fills it in: UTF-8 text needs no name.
  const std::string declared(declared_charset(*bytes));
  auto text = is_valid_utf8(*bytes) || declared.empty()
                  ? decode_undeclared(std::move(*bytes))
                  : decode_declared(std::move(*bytes), declared);
  if (!text) {
    return fail(ErrorKind::format, fmt::format("reading {}: {}", path, text.error().message));
  }
  auto document = split_po(text->text, target);
  if (document) document->read_as = std::move(text->read_as);
  return document;
}

Result<RenderedPo> render_po(const PoDocument& document, const Translations& translations,
                             std::string_view target) {
  auto forms = plural_forms_for(target);
  if (!forms)
    return fail(ErrorKind::invalid_argument, fmt::format("no plural rules for {}", target));
  RenderedPo out;
  if (!document.has_header) out.text = new_header(*forms);
  const DeclaredPluralForms plurals =
      document.plural_forms.value_or(DeclaredPluralForms{forms->count, forms->one});
  for (const auto& item : document.items) {
    if (const auto* literal = std::get_if<po::Literal>(&item)) {
      out.text += literal->text;
    } else if (const auto* header = std::get_if<po::Header>(&item)) {
      out.text += header_text(*header, *forms, document);
    } else {
      out.text += entry_text(std::get<po::Entry>(item), translations, plurals, out.unpinned);
    }
  }
  return out;
}

Result<std::string> write_po(const PoDocument& document, const Translations& translations,
                             const std::string& output_path, std::string_view target) {
  auto rendered = render_po(document, translations, target);
  if (!rendered) return std::unexpected(rendered.error());
  if (auto written = write_file_atomic(output_path, rendered->text); !written) {
    return std::unexpected(written.error());
  }
  std::string note;
  if (document.replaced > 0) {
    note += fmt::format(
        "\nNote: the catalogue's Language is {}, not {}: its {} translation{} not kept, and "
        "{} entr{} translated anew.",
        document.language, target, document.replaced, document.replaced == 1 ? " was" : "s were",
        document.replaced == 1 ? "that" : "those", document.replaced == 1 ? "y was" : "ies were");
  }
  if (rendered->unpinned == 0) return note;
  return note + fmt::format(
                    "\nNote: {} PO entr{} kept untranslated because a format placeholder (%s, "
                    "{{name}}) did not come back unchanged.",
                    rendered->unpinned, rendered->unpinned == 1 ? "y was" : "ies were");
}

}  // namespace quorvel
