#include "server/tools.h"

#include <fmt/core.h>

#include <vector>

#include "server/handlers/handlers.h"
#include "server/structured.h"
#include "translation/doc/formats.h"
#include "translation/languages.h"

namespace quorvel {

std::string described_formats() {
  std::string list;
  for (const FileFormat& format : file_formats()) {
    for (std::string_view extension : format.extensions) {
      if (!list.empty()) list += ", ";
      list += extension;
    }
  }
  return list;
}

std::size_t described_language_count() {
  return TARGET_LANGUAGES.size();
}

namespace {

Json string_property(const std::string& description) {
  return {{"type", "string"}, {"description", description}};
}

Json target_property() {
  return string_property(fmt::format("Target language tag, one of: {}. Use the tag, not the name.",
                                     target_tag_list()));
}

Json glossary_property() {
  return string_property(
      "Path of a glossary whose terms every translation must use: CSV or TSV with the header "
      "source,target (a row whose target equals its source is never translated), or TBX. "
      "Default: the TRANSLATE_GLOSSARY environment variable, else none.");
}

ToolDef translate_file_tool() {
  return {
      .name = "translate_file",
      .description = fmt::format(
          "Translate a document ({}) into another language, preserving formatting, and "
          "write the translated file. Runs fully offline using the local model. Returns "
          "the output path.",
          described_formats()),
      .input_schema = {{"type", "object"},
                       {"properties",
                        {{"path", string_property("Absolute path of the document.")},
                         {"to", target_property()},
                         {"output_path",
                          string_property("Where to write the translated file. Default: next to "
                                          "the input as name.<lang>.<ext>.")},
                         {"glossary", glossary_property()},
                         {"bilingual",
                          {{"type", "boolean"},
                           {"description",
                            "PDF only: each original page followed by its translated page. "
                            "Default: false."}}}}},
                       {"required", {"path", "to"}}},
      .output_schema = file_output_schema(),
      .structure = file_structure,
      .prepare = prepare_translate_file,
      .task_support = "optional",
      .command = "translate",
      .command_help = "translate files and folders",
  };
}

ToolDef translate_text_tool() {
  return {
      .name = "translate_text",
      .description =
          "Translate a snippet of plain text (up to a few paragraphs) into another language and "
          "return it. Runs fully offline.",
      .input_schema = {{"type", "object"},
                       {"properties",
                        {{"text", string_property("The text to translate.")},
                         {"to", target_property()},
                         {"glossary", glossary_property()}}},
                       {"required", {"text", "to"}}},
      .output_schema = text_output_schema(),
      .structure = text_structure,
      .prepare = prepare_translate_text,
      .task_support = "optional",
      .command = "text",
      .command_help = "translate a text (standard input without TEXT)",
  };
}

}  // namespace

std::span<const ToolDef> tool_defs() {
  // In ToolId order.
  static const std::vector<ToolDef> rows = {translate_file_tool(), translate_text_tool()};
  return rows;
}

const ToolDef& tool_def(ToolId id) {
  return tool_defs()[static_cast<std::size_t>(id)];
}

const ToolDef* find_tool(std::string_view name) {
  for (const ToolDef& tool : tool_defs()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

Json finished_result(const PreparedCall& call, const JobResult& result) {
  const ToolDef& tool = tool_def(call.is_text() ? ToolId::translate_text : ToolId::translate_file);
  Json content = Json::array({{{"type", "text"}, {"text", result.text}}});
  if (!result.output_path.empty()) content.push_back(resource_link(result.output_path));
  return {{"content", std::move(content)},
          {"isError", false},
          {"structuredContent", tool.structure(result)}};
}

std::string server_instructions() {
  return fmt::format(
      "Quorvel Translate translates documents ({}) and plain text between {} languages locally "
      "on this machine, formatting preserved. Nothing is uploaded. Pass absolute file paths.",
      described_formats(), described_language_count());
}

}  // namespace quorvel
