#include "server/structured.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

#include "platform/paths.h"

namespace quorvel {

namespace {

Json property(const char* type, const std::string& description) {
  return {{"type", type}, {"description", description}};
}

Json count(const std::string& description) {
  return {{"type", "integer"}, {"minimum", 0}, {"description", description}};
}

Json status_property(const char* collect) {
  return {{"type", "string"},
          {"enum", {STATUS_DONE, STATUS_RUNNING, STATUS_WAITING}},
          {"description",
           fmt::format("\"{}\": finished, and the other fields describe the result. \"{}\" or "
                       "\"{}\" (queued behind other translations): the translation goes on in "
                       "the background; {}",
                       STATUS_DONE, STATUS_RUNNING, STATUS_WAITING, collect)}};
}

// Status answers only.
void add_progress_properties(Json& properties) {
  properties["percent"] = {{"type", "integer"},
                           {"minimum", 0},
                           {"maximum", 100},
                           {"description", "How much is done so far (running or waiting)."}};
  properties["seconds_left"] =
      count("Estimated time left (running), absent until there is a rate to go by.");
}

// `status` and `target` in every answer; `done_fields` when finished, `status_fields` before.
Json answer_schema(Json properties, const Json& done_fields, const Json& status_fields) {
  auto required = [](const Json& fields) { return Json{{"type", "object"}, {"required", fields}}; };
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", {"status", "target"}},
          {"if", {{"type", "object"}, {"properties", {{"status", {{"const", STATUS_DONE}}}}}}},
          {"then", required(done_fields)},
          {"else", required(status_fields)}};
}

Json fallback_schema() {
  return {
      {"type", "object"},
      {"description", "Paragraphs whose answers lost their formatting, by how each was settled."},
      {"properties",
       {{"asked_again", count("Asked once more, formatting kept.")},
        {"in_pieces", count("Translated in pieces between the formatting.")},
        {"without_formatting", count("Translated without the formatting.")},
        {"kept", count("Kept in the original language.")}}},
      {"required", {"asked_again", "in_pieces", "without_formatting", "kept"}}};
}

Json terms_schema() {
  return {{"type", "object"},
          {"description", "With a glossary: how its terms were kept."},
          {"properties",
           {{"applied", count("Term occurrences written as the glossary writes them.")},
            {"fallback", count("Paragraphs whose answers lost terms, translated in pieces "
                               "around them.")}}},
          {"required", {"applied", "fallback"}}};
}

void add_terms(Json& structure, const JobResult& result) {
  if (result.terms) {
    structure["terms"] = {{"applied", result.terms->applied}, {"fallback", result.terms->fallback}};
  }
}

// The media types of what the writers write, by extension.
constexpr std::pair<std::string_view, std::string_view> MEDIA_TYPES[] = {
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"pdf", "application/pdf"},
    {"srt", "application/x-subrip"},
    {"vtt", "text/vtt"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"markdown", "text/markdown"},
    {"epub", "application/epub+zip"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"xhtml", "application/xhtml+xml"},
    {"po", "text/x-gettext-translation"},
    {"pot", "text/x-gettext-translation-template"},
    {"xlf", "application/xliff+xml"},
    {"xliff", "application/xliff+xml"},
    {"ass", "text/x-ssa"},
    {"ssa", "text/x-ssa"},
};

std::string_view media_type(const std::string& path) {
  const std::string extension = file_extension(path);
  for (const auto& [known, type] : MEDIA_TYPES) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

bool is_unreserved_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

Json file_output_schema() {
  Json properties = {
      {"status", status_property("call translate_file again with the same arguments to "
                                 "collect the result.")},
      {"target", property("string", "Target language tag.")},
      {"output_path", property("string", "The translated file written.")},
      {"source", property("string", "Source language tag, as given or detected.")},
      {"paragraphs", count("Paragraphs in the document.")},
      {"translated", count("Paragraphs translated (or needing no translation).")},
      {"kept", count("Paragraphs kept in the original language: no reliable translation.")},
      {"remembered",
       count("Answers taken from the translation memory instead of the model (text seen "
             "before, or work done by an earlier call).")},
      {"fallback", fallback_schema()},
      {"terms", terms_schema()},
      {"done", count("Paragraphs done so far (running or waiting).")},
  };
  add_progress_properties(properties);
  return answer_schema(
      std::move(properties),
      {"output_path", "source", "paragraphs", "translated", "kept", "remembered", "fallback"},
      {"paragraphs", "done", "percent"});
}

Json text_output_schema() {
  Json properties = {
      {"status", status_property("call translate_text again with the same arguments to "
                                 "collect the translation.")},
      {"target", property("string", "Target language tag.")},
      {"translation", property("string", "The translated text.")},
      {"source", property("string", "The detected source language tag.")},
      {"terms", terms_schema()},
  };
  add_progress_properties(properties);
  return answer_schema(std::move(properties), {"translation", "source"}, {"percent"});
}

Json file_structure(const JobResult& result) {
  const FallbackCounts& fallback = result.fallback;
  Json structure = {{"status", STATUS_DONE},
                    {"target", result.target},
                    {"output_path", result.output_path},
                    {"source", result.source},
                    {"paragraphs", result.paragraphs},
                    {"translated", result.paragraphs - result.kept},
                    {"kept", result.kept},
                    {"remembered", result.remembered},
                    {"fallback",
                     {{"asked_again", fallback.asked_again},
                      {"in_pieces", fallback.in_pieces},
                      {"without_formatting", fallback.without_formatting},
                      {"kept", fallback.kept}}}};
  add_terms(structure, result);
  return structure;
}

Json text_structure(const JobResult& result) {
  Json structure = {{"status", STATUS_DONE},
                    {"target", result.target},
                    {"translation", result.text},
                    {"source", result.source}};
  add_terms(structure, result);
  return structure;
}

Json status_structure(const CallStatus& status) {
  Json structure = {{"status", status.started ? STATUS_RUNNING : STATUS_WAITING},
                    {"target", status.target},
                    {"percent", percent_done(status.done, status.total)}};
  if (!status.is_text) {
    structure["paragraphs"] = status.total;
    structure["done"] = static_cast<std::size_t>(std::max(status.done, 0.0));
  }
  if (status.left) structure["seconds_left"] = status.left->count();
  return structure;
}

Json resource_link(const std::string& output_path) {
  auto resolved = canonical_path(path_from_utf8(output_path));
  const std::string path = resolved ? path_to_utf8(*resolved) : output_path;
  return {{"type", "resource_link"},
          {"uri", file_uri(path)},
          {"name", path_to_utf8(path_from_utf8(path).filename())},
          {"mimeType", media_type(path)}};
}

std::string file_uri(std::string_view path) {
  // Windows' extended-length prefix names the same file; a URI has no place for it.
  std::string unc;
  if (path.starts_with(R"(\\?\UNC\)")) {
    unc = R"(\\)" + std::string(path.substr(8));
    path = unc;
  } else if (path.starts_with(R"(\\?\)")) {
    path.remove_prefix(4);
  }
  std::string uri = "file://";
  if (!path.starts_with('/') && !path.starts_with('\\')) uri += '/';
  for (unsigned char c : path) {
    if (c == '\\') {
      uri += '/';
    } else if (is_unreserved_letter(c) ||
               std::string_view("-._~/:").find(c) != std::string_view::npos) {
      uri += static_cast<char>(c);
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  return uri;
}

}  // namespace quorvel
