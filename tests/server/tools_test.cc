#include "server/tools.h"

#include <gtest/gtest.h>

#include "server/jsonrpc.h"

namespace quorvel {
namespace {

constexpr const char* TO_DESCRIPTION =
    "Target language tag, one of: ar, bn, my, yue, zh, cs, nl, en, tl, fr, de, gu, he, hi, id, "
    "it, ja, kk, km, ko, ms, mr, mn, fa, pl, pt, ru, es, ta, te, th, bo, zh-TW, tr, uk, ur, ug, "
    "vi. Use the tag, not the name.";

TEST(Tools, ListsBothToolsInOrderWithExactSchemas) {
  auto tools = tool_defs();
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].name, "translate_file");
  EXPECT_EQ(tools[1].name, "translate_text");
  EXPECT_EQ(
      serialize(tools[1].input_schema),
      std::string(
          R"({"properties":{"text":{"description":"The text to translate.","type":"string"},"to":{"description":")") +
          TO_DESCRIPTION + R"(","type":"string"}},"required":["text","to"],"type":"object"})");
  EXPECT_EQ(
      serialize(tools[0].input_schema),
      std::string(
          R"({"properties":{"bilingual":{"description":"PDF only: each original page followed by its translated page. Default: false.","type":"boolean"},"output_path":{"description":"Where to write the translated file. Default: next to the input as name.<lang>.<ext>.","type":"string"},"path":{"description":"Absolute path of the document.","type":"string"},"to":{"description":")") +
          TO_DESCRIPTION + R"(","type":"string"}},"required":["path","to"],"type":"object"})");
}

// The wording clients have always seen, with the lists in it taken from the format and
// language tables.
TEST(Tools, DescriptionsAndInstructionsNameTheTables) {
  EXPECT_EQ(described_formats(), "docx, pptx, xlsx, odt, ods, odp, srt, vtt, txt, md, markdown, pdf");
  EXPECT_EQ(described_language_count(), 38u);
  EXPECT_EQ(tool_def(ToolId::translate_file).description,
            "Translate a document (docx, pptx, xlsx, odt, ods, odp, srt, vtt, txt, md, markdown, pdf) "
            "into another language, preserving formatting, and write the translated file. Runs "
            "fully offline using the local model. Returns the output path.");
  EXPECT_EQ(tool_def(ToolId::translate_text).description,
            "Translate a snippet of plain text (up to a few paragraphs) into another language "
            "and return it. Runs fully offline.");
  EXPECT_EQ(server_instructions(),
            "Quorvel Translate translates documents (docx, pptx, xlsx, odt, ods, odp, srt, vtt, "
            "txt, md, markdown, pdf) and plain text between 38 languages locally on this machine, "
            "formatting preserved. Nothing is uploaded. Pass absolute file paths.");
}

TEST(Tools, EachRowIsFoundByItsNameAndItsId) {
  const std::vector<std::pair<ToolId, std::string>> ids = {
      {ToolId::translate_file, "translate_file"}, {ToolId::translate_text, "translate_text"}};
  ASSERT_EQ(ids.size(), tool_defs().size());
  for (const auto& [id, name] : ids) {
    const ToolDef& tool = tool_def(id);
    EXPECT_EQ(tool.name, name);
    EXPECT_EQ(find_tool(name), &tool) << name;
    EXPECT_NE(tool.prepare, nullptr) << name;
    EXPECT_TRUE(tool.output_schema.is_null()) << name;
  }
  for (const char* unknown : {"", "translate", "Translate_text", "translate_text ", "x"}) {
    EXPECT_EQ(find_tool(unknown), nullptr) << unknown;
  }
}

}  // namespace
}  // namespace quorvel
