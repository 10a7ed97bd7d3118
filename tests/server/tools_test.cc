/*
 * Pins what the server tells a client about its two tools: names, input schemas, descriptions, and
 * the JSON made from finished results and progress statuses. Expected values are written out as
 * literal text, so a change of wording, of a table or of a key fails here until the literal is
 * changed with it. For output, the tests build a JobResult or CallStatus by hand, turn it into
 * JSON and pass that to schema_violations, where an empty list means it fits. The last tests cover
 * the link to a written file, its media type and its URI. No translation runs here.
 */
#include "server/tools.h"

#include <gtest/gtest.h>

#include "server/jsonrpc.h"
#include "server/structured.h"
#include "support/schema_check.h"
#include "translation/doc/formats.h"

namespace quorvel {
namespace {

// Spliced into the expected schema of both tools, so the two must offer the same tags in the same
// order. It holds 38 tags, the number that described_language_count is expected to give.
constexpr const char* TO_DESCRIPTION =
    "Target language tag, one of: ar, bn, my, yue, zh, cs, nl, en, tl, fr, de, gu, he, hi, id, "
    "it, ja, kk, km, ko, ms, mr, mn, fa, pl, pt, ru, es, ta, te, th, bo, zh-TW, tr, uk, ur, ug, "
    "vi. Use the tag, not the name.";

TEST(Tools, ListsBothToolsInOrderWithExactSchemas) {
  auto tools = tool_defs();
  // ASSERT rather than EXPECT: it ends the test on a wrong size, since the indexing below would
  // otherwise read past the end.
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].name, "translate_file");
  EXPECT_EQ(tools[1].name, "translate_text");
  // The comparison is of serialized text, so key order counts: object keys come out sorted, while
  // "required" keeps the order of its array. The std::string around the first literal is what lets
  // + join the pieces, as two bare character pointers cannot be added.
  EXPECT_EQ(
      serialize(tools[1].input_schema),
      std::string(
          R"({"properties":{"glossary":{"description":"Path of a glossary whose terms every translation must use: CSV or TSV with the header source,target (a row whose target equals its source is never translated), or TBX. Default: the TRANSLATE_GLOSSARY environment variable, else none.","type":"string"},"text":{"description":"The text to translate.","type":"string"},"to":{"description":")") +
          TO_DESCRIPTION + R"(","type":"string"}},"required":["text","to"],"type":"object"})");
  EXPECT_EQ(
      serialize(tools[0].input_schema),
      std::string(
          R"({"properties":{"bilingual":{"description":"PDF only: each original page followed by its translated page. Default: false.","type":"boolean"},"glossary":{"description":"Path of a glossary whose terms every translation must use: CSV or TSV with the header source,target (a row whose target equals its source is never translated), or TBX. Default: the TRANSLATE_GLOSSARY environment variable, else none.","type":"string"},"output_path":{"description":"Where to write the translated file. Default: next to the input as name.<lang>.<ext>.","type":"string"},"path":{"description":"Absolute path of the document.","type":"string"},"to":{"description":")") +
          TO_DESCRIPTION + R"(","type":"string"}},"required":["path","to"],"type":"object"})");
}

// The wording clients have always seen, with the lists in it taken from the format and
// language tables.
TEST(Tools, DescriptionsAndInstructionsNameTheTables) {
  EXPECT_EQ(described_formats(),
            "docx, pptx, xlsx, odt, ods, odp, srt, vtt, txt, md, markdown, epub, html, htm, xhtml, "
            "po, pot, xlf, xliff, ass, ssa, pdf");
  // The same 38 stands in the text expected of server_instructions below, so adding a language
  // means changing both numbers and TO_DESCRIPTION.
  EXPECT_EQ(described_language_count(), 38u);
  EXPECT_EQ(tool_def(ToolId::translate_file).description,
            "Translate a document (docx, pptx, xlsx, odt, ods, odp, srt, vtt, txt, md, markdown, "
            "epub, html, htm, xhtml, po, pot, xlf, xliff, ass, ssa, pdf) "
            "into another language, preserving formatting, and write the translated file. Runs "
            "fully offline using the local model. Returns the output path.");
  EXPECT_EQ(tool_def(ToolId::translate_text).description,
            "Translate a snippet of plain text (up to a few paragraphs) into another language "
            "and return it. Runs fully offline.");
  EXPECT_EQ(server_instructions(),
            "Quorvel Translate translates documents (docx, pptx, xlsx, odt, ods, odp, srt, vtt, "
            "txt, md, markdown, epub, html, htm, xhtml, po, pot, xlf, xliff, ass, ssa, pdf) and "
            "plain text between 38 languages "
            "locally on this machine, "
            "formatting preserved. Nothing is uploaded. Pass absolute file paths.");
}

TEST(Tools, EachRowIsFoundByItsNameAndItsId) {
  const std::vector<std::pair<ToolId, std::string>> ids = {
      {ToolId::translate_file, "translate_file"}, {ToolId::translate_text, "translate_text"}};
  // Makes a tool added to the table fail here until it is listed above, so the loop cannot pass
  // over a row.
  ASSERT_EQ(ids.size(), tool_defs().size());
  for (const auto& [id, name] : ids) {
    const ToolDef& tool = tool_def(id);
    EXPECT_EQ(tool.name, name);
    // Compares addresses, not contents: looking up by name and by id must lead to the same ToolDef
    // object, so neither may hand out a copy.
    EXPECT_EQ(find_tool(name), &tool) << name;
    EXPECT_NE(tool.prepare, nullptr) << name;
    EXPECT_EQ(tool.output_schema["type"], "object") << name;
    EXPECT_NE(tool.structure, nullptr) << name;
  }
  // Names match exactly: an empty name, a mere prefix, another letter case and a trailing space
  // each give a null pointer, not the nearest tool.
  for (const char* unknown : {"", "translate", "Translate_text", "translate_text ", "x"}) {
    EXPECT_EQ(find_tool(unknown), nullptr) << unknown;
  }
}

// Shared by several tests, which copy it before changing anything. The counts are chosen to show
// up in the JSON: 4 paragraphs with 1 kept must be reported as 3 translated.
const JobResult FINISHED_FILE{.text = "Translated 4 paragraphs to French. Wrote:\n/d/a.fr.md",
                              .target = "fr",
                              .source = "en",
                              .output_path = "/d/a.fr.md",
                              .paragraphs = 4,
                              .kept = 1,
                              .remembered = 2,
                              .fallback = {.in_pieces = 1, .kept = 1}};

// Every answer a call can give fits its tool's schema: a finished result, and where a running
// or waiting call stands. A client checks each one that carries structured content.
TEST(Tools, EveryAnswerFitsTheOutputSchema) {
  const ToolDef& file = tool_def(ToolId::translate_file);
  const ToolDef& text = tool_def(ToolId::translate_text);
  const JobResult text_result{.text = "Bonjour", .target = "fr", .source = "en"};
  // "translated" is not set in FINISHED_FILE: 3 is the 4 paragraphs less the 1 kept, and the 2
  // remembered are not taken off. Fallback counts left unset still appear, as 0, whereas "terms"
  // is absent until a result has them.
  EXPECT_EQ(
      serialize(file.structure(FINISHED_FILE)),
      R"({"fallback":{"asked_again":0,"in_pieces":1,"kept":1,"without_formatting":0},"kept":1,"output_path":"/d/a.fr.md","paragraphs":4,"remembered":2,"source":"en","status":"done","target":"fr","translated":3})");
  EXPECT_EQ(serialize(text.structure(text_result)),
            R"({"source":"en","status":"done","target":"fr","translation":"Bonjour"})");
  EXPECT_EQ(testing::schema_violations(file.output_schema, file.structure(FINISHED_FILE)),
            std::vector<std::string>{});
  EXPECT_EQ(testing::schema_violations(text.output_schema, text.structure(text_result)),
            std::vector<std::string>{});
  // With a glossary, both say how its terms were kept.
  JobResult with_terms = FINISHED_FILE;
  with_terms.terms = TermCounts{.applied = 9, .fallback = 2};
  // Compared as JSON values, so the order of the keys does not matter here, unlike in the
  // serialized comparisons above.
  EXPECT_EQ(file.structure(with_terms)["terms"], (Json{{"applied", 9}, {"fallback", 2}}));
  EXPECT_EQ(testing::schema_violations(file.output_schema, file.structure(with_terms)),
            std::vector<std::string>{});
  JobResult text_terms = text_result;
  text_terms.terms = TermCounts{.applied = 1};
  EXPECT_EQ(testing::schema_violations(text.output_schema, text.structure(text_terms)),
            std::vector<std::string>{});
  EXPECT_EQ(text.structure(text_terms)["terms"]["applied"], 1);

  // The progress is fractional on purpose: 2.5 of 4 paragraphs is 62.5 percent, and the JSON must
  // show whole numbers, done 2 and percent 62.
  const CallStatus running{.file_name = "a.md",
                           .language = "French",
                           .started = true,
                           .done = 2.5,
                           .total = 4,
                           .left = std::chrono::seconds(90),
                           .target = "fr"};
  CallStatus waiting = running;
  waiting.started = false;
  waiting.done = 0;
  // With no estimate, "seconds_left" must be left out altogether rather than sent as 0 or null.
  // The status word follows from started, which turns "running" into "waiting".
  waiting.left.reset();
  EXPECT_EQ(
      serialize(status_structure(running)),
      R"({"done":2,"paragraphs":4,"percent":62,"seconds_left":90,"status":"running","target":"fr"})");
  EXPECT_EQ(serialize(status_structure(waiting)),
            R"({"done":0,"paragraphs":4,"percent":0,"status":"waiting","target":"fr"})");
  for (const CallStatus& status : {running, waiting}) {
    EXPECT_EQ(testing::schema_violations(file.output_schema, status_structure(status)),
              std::vector<std::string>{});
    // Each state is tried against both tools. The loop variable is const, so the text form is made
    // on a copy, with is_text set and a total of 1.
    CallStatus of_text = status;
    of_text.is_text = true;
    of_text.total = 1;
    EXPECT_EQ(testing::schema_violations(text.output_schema, status_structure(of_text)),
              std::vector<std::string>{});
  }
}

// The schemas are not vacuous: a finished answer must carry its facts, a status its progress.
TEST(Tools, OutputSchemasRejectAnswersThatLackTheirFields) {
  const Json& schema = tool_def(ToolId::translate_file).output_schema;
  // A separate copy, so fields can be removed one at a time and the exact complaint checked.
  Json done = file_structure(FINISHED_FILE);
  done.erase("output_path");
  EXPECT_EQ(testing::schema_violations(schema, done),
            std::vector<std::string>{"$ lacks \"output_path\""});
  // Copied after the erase, so it still lacks "output_path". Once the status is "running" that is
  // no longer reported, and "done" and "percent" are missed instead: which fields are required
  // depends on the value of "status".
  Json status = done;
  status["status"] = "running";
  EXPECT_EQ(testing::schema_violations(schema, status),
            (std::vector<std::string>{"$ lacks \"done\"", "$ lacks \"percent\""}));
  // An unknown status word must be refused. Just the presence of a complaint is checked, so its
  // wording may change freely.
  status["status"] = "finished";
  EXPECT_FALSE(testing::schema_violations(schema, status).empty());
  EXPECT_EQ(
      testing::schema_violations(tool_def(ToolId::translate_text).output_schema,
                                 Json{{"status", "done"}, {"target", "fr"}, {"source", "en"}}),
      std::vector<std::string>{"$ lacks \"translation\""});
}

TEST(Tools, AFinishedFileResultLinksTheWrittenFile) {
  // The job is left at its defaults: holding a FileJob marks the call as a file call, and the path
  // and text expected below come from FINISHED_FILE.
  const PreparedCall call{FileJob{}};
  const Json reply = finished_result(call, FINISHED_FILE);
  // Two items are needed before either is indexed: the text first, then the link to the file.
  ASSERT_EQ(reply["content"].size(), 2u);
  EXPECT_EQ(reply["content"][0], (Json{{"type", "text"}, {"text", FINISHED_FILE.text}}));
  // The file does not exist here, so the path stays as given.
  EXPECT_EQ(reply["content"][1], (Json{{"type", "resource_link"},
                                       {"uri", "file:///d/a.fr.md"},
                                       {"name", "a.fr.md"},
                                       {"mimeType", "text/markdown"}}));
  EXPECT_EQ(reply["isError"], false);
  EXPECT_EQ(reply["structuredContent"], file_structure(FINISHED_FILE));
}

// A client opens the link by its media type: every kind of file a writer writes names one.
TEST(Tools, EveryWrittenFormatHasAMediaType) {
  for (const FileFormat& format : file_formats()) {
    for (std::string_view extension : format.extensions) {
      // An empty writes means the output keeps the extension it was read with; otherwise writes
      // names the output's extension, and the link must be tested with that one.
      const std::string written(format.writes.empty() ? extension : format.writes);
      // application/octet-stream is the generic type for unknown data, so getting it means the
      // extension has no media type of its own.
      EXPECT_NE(resource_link("/d/a." + written)["mimeType"], "application/octet-stream")
          << format.name << " ." << written;
    }
  }
}

TEST(Tools, FileUrisEscapeWhatAPathMayHold) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/ann/report.fr.docx", "file:///home/ann/report.fr.docx"},
      {"/a b/\xC3\xA9t\xC3\xA9.txt", "file:///a%20b/%C3%A9t%C3%A9.txt"},
      {"/100%/#1?x=y&z", "file:///100%25/%231%3Fx%3Dy%26z"},
      {"/d/~a_b-c.md", "file:///d/~a_b-c.md"},
      {"C:\\Users\\ann\\x.srt", "file:///C:/Users/ann/x.srt"},
      {"\\\\?\\C:\\Users\\ann\\x.srt", "file:///C:/Users/ann/x.srt"},
      {"\\\\?\\UNC\\srv\\share\\x.srt", "file:////srv/share/x.srt"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(file_uri(path), uri) << path;
}

}  // namespace
}  // namespace quorvel
