/*
 * Reads a TBX termbase with expat and reduces it to source and target pairs for one language pair.
 * parse runs the document through the handlers, which share a TbxState: on_start opens entries,
 * languages and terms, on_text collects a term's characters, and on_end files the finished term
 * under its language and the finished entry in the list. Languages are chosen only afterwards, in
 * parse_glossary_tbx, because the root element may have to supply the source language. The
 * handlers cannot return errors, so they record a problem through stop and parse reports it.
 */
#include "translation/glossary/tbx.h"

#include <expat.h>
#include <fmt/core.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/text.h"

namespace quorvel {

namespace {

// One concept: its terms by language tag (lower case), and where it starts.
struct Entry {
  std::map<std::string, std::vector<std::string>> terms;
  std::size_t line = 0;
};

struct TbxState {
  XML_Parser parser = nullptr;
  std::size_t depth = 0;
  std::string root_language;
  std::optional<Entry> entry;
  std::string language;     // of the langSet being read
  std::size_t in_term = 0;  // nesting depth inside <term> (inline markup may sit in it)
  std::string term;
  std::vector<Entry> entries;
  std::string problem;  // set when the reader stops the parser itself
  std::size_t problem_line = 0;
  std::size_t problem_column = 0;
};

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string language_of(const XML_Char** attributes) {
  for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
    // Comparing the local name accepts both xml:lang and a plain lang attribute.
    if (local_name(attributes[i]) == "lang") return ascii_lower(attributes[i + 1]);
  }
  return {};
}

void stop(TbxState& state, std::string problem) {
  // Expat may still call some handlers after it is told to stop, so only the first problem is
  // kept.
  if (state.problem.empty()) {
    // Inside a handler the position is that of the event; after stopping it has moved on.
    state.problem = std::move(problem);
    state.problem_line = XML_GetCurrentLineNumber(state.parser);
    state.problem_column = XML_GetCurrentColumnNumber(state.parser) + 1;
  }
  XML_StopParser(state.parser, XML_FALSE);
}

void on_start(void* user, const XML_Char* raw_name, const XML_Char** attributes) {
  auto& state = *static_cast<TbxState*>(user);
  const std::string_view name = local_name(raw_name);
  if (state.depth++ == 0) {
    if (name != "martif" && name != "tbx") {
      return stop(state, fmt::format("not a TBX file: its root element is <{}>", raw_name));
    }
    state.root_language = language_of(attributes);
  }
  // Inside a term, elements only change the depth, whatever their names. For a term with one
  // inline element the count goes 1, 2, 1, 0, and the text from both levels ends up in the same
  // string.
  if (state.in_term > 0) {
    ++state.in_term;
  } else if (name == "termEntry" || name == "conceptEntry") {
    // The entry's starting line is stored now because its terms are paired only after parsing,
    // when the parser's position no longer tells where they stood.
    state.entry = Entry{{}, static_cast<std::size_t>(XML_GetCurrentLineNumber(state.parser))};
  } else if (name == "langSet" || name == "langSec") {
    state.language = language_of(attributes);
  } else if (name == "term" && state.entry) {
    state.in_term = 1;
    // The string was moved from when the previous term ended, so it is cleared before text is
    // appended.
    state.term.clear();
  }
}

void on_end(void* user, const XML_Char* raw_name) {
  auto& state = *static_cast<TbxState*>(user);
  --state.depth;
  const std::string_view name = local_name(raw_name);
  if (state.in_term > 0) {
    // The entry is present here: in_term leaves 0 only while an entry is open, and the entry is
    // neither replaced nor closed until in_term is back at 0.
    if (--state.in_term == 0) state.entry->terms[state.language].push_back(std::move(state.term));
  } else if ((name == "termEntry" || name == "conceptEntry") && state.entry) {
    state.entries.push_back(std::move(*state.entry));
    state.entry.reset();
  }
}

void on_text(void* user, const XML_Char* text, int length) {
  auto& state = *static_cast<TbxState*>(user);
  // Expat may deliver one run of text in several calls, so the pieces are appended. The text is
  // not null-terminated, hence the length.
  if (state.in_term > 0) state.term.append(text, static_cast<std::size_t>(length));
}

void on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
               const XML_Char*, const XML_Char*, const XML_Char*) {
  // Refusing the declaration itself stops the parse before a custom entity can be expanded in the
  // content.
  stop(*static_cast<TbxState*>(user), "entity declarations are not accepted in a glossary");
}

std::string primary(std::string_view tag) {
  return std::string(tag.substr(0, tag.find_first_of("-_")));
}

// The terms of the language set that matches `tag`: the exact tag first, then one of the
// same primary language.
const std::vector<std::string>* terms_in(const Entry& entry, const std::string& tag) {
  if (auto exact = entry.terms.find(tag); exact != entry.terms.end()) return &exact->second;
  // The map is sorted by tag, so the fallback is deterministic: asking for "pt" in an entry with
  // "pt-br" and "pt-pt" gives the terms of "pt-br".
  for (const auto& [language, terms] : entry.terms) {
    if (primary(language) == primary(tag)) return &terms;
  }
  return nullptr;
}

Result<TbxState> parse(std::string_view content) {
  TbxState state;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                      XML_ParserFree);
  if (!parser) return fail(ErrorKind::limit, "out of memory");
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetEntityDeclHandler(parser.get(), on_entity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  const auto status =
      XML_Parse(parser.get(), content.data(), static_cast<int>(content.size()), XML_TRUE);
  if (status == XML_STATUS_OK) {
    return state;
  }
  // A parse stopped by a handler also fails in expat, with a generic aborted error, so the
  // recorded problem has to be looked at first.
  if (!state.problem.empty()) {
    return fail(ErrorKind::invalid_argument,
                at_place(state.problem_line, state.problem_column, state.problem));
  }
  return fail(ErrorKind::invalid_argument,
              at_place(XML_GetCurrentLineNumber(parser.get()),
                       XML_GetCurrentColumnNumber(parser.get()) + 1,
                       XML_ErrorString(XML_GetErrorCode(parser.get()))));
}

std::string languages_in(const std::vector<Entry>& entries) {
  std::set<std::string> seen;
  for (const auto& entry : entries)
    for (const auto& [language, terms] : entry.terms) seen.insert(language);
  std::string list;
  for (const auto& language : seen) list += (list.empty() ? "" : ", ") + language;
  return list.empty() ? "none" : list;
}

}  // namespace

Result<std::vector<GlossaryTerm>> parse_glossary_tbx(std::string_view content,
                                                     std::string_view target,
                                                     const std::optional<std::string>& source) {
  // XML_Parse takes the length as an int, so a larger size would not survive the cast in parse.
  if (content.size() > static_cast<std::size_t>(INT32_MAX)) {
    return fail(ErrorKind::invalid_argument, "file too large");
  }
  auto state = parse(content);
  if (!state) return std::unexpected(state.error());
  // Both tags are lowered because the entries' languages were lowered when read, and the exact
  // lookup in terms_in is case-sensitive.
  const std::string source_tag = ascii_lower(source ? *source : state->root_language);
  const std::string target_tag = ascii_lower(target);
  if (source_tag.empty()) {
    return fail(ErrorKind::invalid_argument,
                "the file declares no source language (xml:lang on its root element)");
  }
  std::vector<GlossaryTerm> terms;
  bool any_source = false;
  bool any_target = false;
  for (const auto& entry : state->entries) {
    const auto* from = terms_in(entry, source_tag);
    const auto* to = terms_in(entry, target_tag);
    any_source = any_source || (from && !from->empty());
    any_target = any_target || (to && !to->empty());
    // An entry without one of the two languages is skipped without an error; the load fails below
    // only when a language has no terms in the entire file.
    if (!from || !to || to->empty()) continue;
    // Each source synonym gets the entry's first target term. With "car" and "automobile" against
    // "Auto" and "Wagen", both sources map to "Auto" and "Wagen" is not used.
    for (const auto& term : *from) terms.push_back({term, to->front(), entry.line});
  }
  for (const auto& [found, tag] : {std::pair{any_source, source_tag}, {any_target, target_tag}}) {
    if (!found) {
      return fail(ErrorKind::invalid_argument,
                  fmt::format("no terms in the language {} (the file has: {})", tag,
                              languages_in(state->entries)));
    }
  }
  return checked_terms(std::move(terms));
}

}  // namespace quorvel
