#include "server/mcp_server.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "fakes/fake_generator.h"
#include "server/catalogue.h"
#include "server/structured.h"
#include "server/tools.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"
#include "translation/doc/formats.h"
#include "translation/languages.h"

namespace quorvel {
namespace {

std::string run(const std::string& input) {
  McpServer server = make_server(open_backend(Settings{}));
  std::istringstream in(input);
  std::ostringstream out;
  run_server(server, in, out);
  return out.str();
}

// The same, with calls translated by a fake model that tags each text "[xx] ".
std::string run_translating(const std::string& input) {
  McpServer server = make_server(open_backend(Settings{}));
  FakeGenerator generator;
  server.handler.generator_source = [&]() -> Result<std::unique_ptr<Generator>> {
    return std::make_unique<ForwardingGenerator>(generator);
  };
  std::istringstream in(input);
  std::ostringstream out;
  run_server(server, in, out);
  return out.str();
}

// The replies of a run, by id.
std::map<int, Json> replies(const std::string& out) {
  std::map<int, Json> by_id;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Json reply = Json::parse(line);
    if (reply.contains("id") && reply["id"].is_number_integer()) by_id[reply["id"]] = reply;
  }
  return by_id;
}

// The _meta of a request that stands alone (2026-07-28).
const std::string STANDALONE_META =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

struct Exchange {
  std::string input;     // one input line, without its line end
  std::string expected;  // the exact output, empty when the line gets no reply
};

TEST(McpServer, AnswersEachLineExactly) {
  const std::vector<Exchange> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"x"}})",
       R"({"error":{"code":-32602,"message":"unknown tool: x"},"id":"a","jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
       R"({"id":7,"jsonrpc":"2.0","result":{"resources":[]}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"prompts/list"})",
       R"({"id":8,"jsonrpc":"2.0","result":{"prompts":[]}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","id":null,"method":"nope"})", ""},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"translate_text"}})", ""},
      {"", ""},
      {" \t ", ""},
      {"\xC2\xA0", ""},  // a no-break space is white space too
      {"[1,2]", ""},
      {"{}", ""},
      {R"("ping")", ""},
      {"x",
       R"({"error":{"code":-32700,"message":"parse error: expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"ping"} x)",
       R"({"error":{"code":-32700,"message":"parse error: trailing characters at line 1 column 26"},"id":null,"jsonrpc":"2.0"})"},
      // A line cut short is an end-of-input failure, not trailing text.
      {R"({"id":1,"method":)",
       R"({"error":{"code":-32700,"message":"parse error: EOF while parsing a value at line 1 column 17"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1)",
       R"({"error":{"code":-32700,"message":"parse error: EOF while parsing an object at line 1 column 7"},"id":null,"jsonrpc":"2.0"})"},
      {R"(  {"id":2,"method":"ping"}  )", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":3,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"method not found: Ping"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":4})",
       R"({"error":{"code":-32601,"message":"method not found: "},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":5,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"unknown tool: "},"id":5,"jsonrpc":"2.0"})"},
      {R"({"id":6,"method":"tools/call","params":{"name":7}})",
       R"({"error":{"code":-32602,"message":"unknown tool: "},"id":6,"jsonrpc":"2.0"})"},
      {R"({"id":9,"method":"tools/call","params":{"name":"Translate_text"}})",
       R"({"error":{"code":-32602,"message":"unknown tool: Translate_text"},"id":9,"jsonrpc":"2.0"})"},
      // Arguments missing: the handler gets an empty object; null stays null.
      {R"({"id":10,"method":"tools/call","params":{"name":"translate_text"}})",
       R"({"id":10,"jsonrpc":"2.0","result":{"content":[{"text":"missing required argument: text","type":"text"}],"isError":true}})"},
      {R"({"id":11,"method":"tools/call","params":{"name":"translate_file","arguments":null}})",
       R"({"id":11,"jsonrpc":"2.0","result":{"content":[{"text":"missing required argument: path","type":"text"}],"isError":true}})"},
  };
  for (const auto& c : cases) {
    std::string expected = c.expected.empty() ? "" : c.expected + "\n";
    EXPECT_EQ(run(c.input + "\n"), expected) << "input: " << c.input;
  }
}

TEST(McpServer, EchoesIdsOfEveryType) {
  for (std::string id :
       {"0", "-5", "2.5", R"("x")", "true", "[1]", R"({"k":1})", "18446744073709551615"}) {
    EXPECT_EQ(run(R"({"method":"ping","id":)" + id + "}\n"), R"({"id":)" + id +
                                                                 R"(,"jsonrpc":"2.0","result":{}})"
                                                                 "\n")
        << id;
  }
}

// A version the server speaks is answered as asked; anything else gets the newest.
TEST(McpServer, InitializeNegotiatesTheProtocolVersion) {
  const std::string tail = R"(,"serverInfo":{"name":"quorvel-translate","version":"0.1.0"}}})"
                           "\n";
  const std::string head =
      R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":"Quorvel Translate translates documents (docx, pptx, xlsx, odt, ods, odp, srt, vtt, txt, md, markdown, epub, html, htm, xhtml, po, pot, xlf, xliff, ass, ssa, pdf) and plain text between 38 languages locally on this machine, formatting preserved. Nothing is uploaded. Pass absolute file paths.","protocolVersion":)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(,"params":{"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"(,"params":{"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"(,"params":{"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"(,"params":{"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"(,"params":{"protocolVersion":"2026-07-28"})", "2025-11-25"},
      {R"(,"params":{"protocolVersion":"2099-01-01"})", "2025-11-25"},
      {R"(,"params":{"protocolVersion":"2024-10-07"})", "2025-11-25"},
      {R"(,"params":{"protocolVersion":"2025-06-18 "})", "2025-11-25"},
      {R"(,"params":{"protocolVersion":""})", "2025-11-25"},
      {R"(,"params":{"protocolVersion":5})", "2025-11-25"},
      {"", "2025-11-25"},
      {R"(,"params":[1])", "2025-11-25"},
  };
  for (const auto& [params, version] : cases) {
    EXPECT_EQ(run(R"({"id":1,"method":"initialize")" + params + "}\n"),
              head + "\"" + version + "\"" + tail)
        << params;
  }
}

// The catalogue is generated from the tables: adding a format or a language changes it.
TEST(McpServer, TheCatalogueNamesEveryExtensionAndTheLanguageCount) {
  std::vector<std::string> extensions;
  for (const FileFormat& format : file_formats()) {
    for (std::string_view extension : format.extensions) extensions.emplace_back(extension);
  }
  // The extensions a reply names in its "documents (...)" or "document (...)".
  auto named = [](const std::string& reply, const std::string& before) {
    std::size_t open = reply.find(before + " (");
    EXPECT_NE(open, std::string::npos) << reply;
    if (open == std::string::npos) return std::vector<std::string>{};
    open += before.size() + 2;
    std::vector<std::string> names;
    std::string list = reply.substr(open, reply.find(')', open) - open);
    for (std::size_t at = 0; at <= list.size();) {
      std::size_t comma = list.find(", ", at);
      if (comma == std::string::npos) comma = list.size();
      names.push_back(list.substr(at, comma - at));
      at = comma + 2;
    }
    return names;
  };
  const std::string listed = run(R"({"id":1,"method":"tools/list"})"
                                 "\n");
  const std::string initialized = run(R"({"id":1,"method":"initialize"})"
                                      "\n");
  EXPECT_EQ(named(listed, "Translate a document"), extensions);
  EXPECT_EQ(named(initialized, "translates documents"), extensions);
  EXPECT_NE(initialized.find(fmt::format(" between {} languages ", TARGET_LANGUAGES.size())),
            std::string::npos);
  EXPECT_EQ(extensions.size(), 22u);
  EXPECT_EQ(TARGET_LANGUAGES.size(), 38u);
}

// Output schemas, structured content and links to written files reach the clients whose
// revision has them; the text item stays as it always was. A request that stands alone
// (2026-07-28) gets them too, and says its resultType.
TEST(McpServer, StructuredResultsFollowTheVersion) {
  testing::TempDir dir;
  const std::string input = dir.file("doc.txt");
  testing::write_bytes(input, "First paragraph here.\n\nSecond one follows.\n");
  const std::string output = dir.file("doc.fr.txt");
  struct Case {
    std::string version;  // empty: no initialize
    bool standalone;      // the version rides in each request's _meta instead
    bool structured;
  };
  const std::vector<Case> cases = {{"", false, false},           {"2024-11-05", false, false},
                                   {"2025-03-26", false, false}, {"2025-06-18", false, true},
                                   {"2025-11-25", false, true},  {"2026-07-28", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::filesystem::remove(output);
    const std::string params_head = c.standalone ? "{" + STANDALONE_META + "," : "{";
    std::string in;
    if (!c.version.empty() && !c.standalone) {
      in += R"({"id":1,"method":"initialize","params":{"protocolVersion":")" + c.version + "\"}}\n";
    }
    in += R"({"id":2,"method":"tools/list","params":)" + params_head + "}}\n";
    in += R"({"id":3,"method":"tools/call","params":)" + params_head +
          R"("name":"translate_text","arguments":{"text":"Hello world, how are you?","to":"fr"}}})"
          "\n";
    in += R"({"id":4,"method":"tools/call","params":)" + params_head +
          R"("name":"translate_file","arguments":{"path":)" + Json(input).dump() +
          R"(,"to":"fr"}}})"
          "\n";
    auto by_id = replies(run_translating(in));
    for (const Json& tool : by_id[2]["result"]["tools"]) {
      EXPECT_EQ(tool.contains("outputSchema"), c.structured) << tool["name"];
    }
    const Json text = by_id[3]["result"];
    const Json file = by_id[4]["result"];
    EXPECT_EQ(text["content"],
              Json::parse(R"([{"type":"text","text":"[xx] Hello world, how are you?"}])"));
    EXPECT_EQ(
        file["content"][0],
        (Json{{"type", "text"}, {"text", "Translated 2 paragraphs to French. Wrote:\n" + output}}));
    EXPECT_EQ(file["content"].size(), c.structured ? 2u : 1u);
    for (const Json& result : {text, file}) {
      EXPECT_EQ(result["isError"], false) << result;
      EXPECT_EQ(result.contains("structuredContent"), c.structured) << result;
      EXPECT_EQ(result.contains("resultType"), c.standalone) << result;
    }
    if (!c.structured) continue;
    EXPECT_EQ(text["structuredContent"],
              Json::parse(R"({"status":"done","target":"fr","source":"en",)"
                          R"("translation":"[xx] Hello world, how are you?"})"));
    EXPECT_EQ(file["structuredContent"]["output_path"], output);
    EXPECT_EQ(file["structuredContent"]["translated"], 2);
    EXPECT_EQ(file["content"][1]["uri"], file_uri(std::filesystem::canonical(output).string()));
    for (const Json& tool : by_id[2]["result"]["tools"]) {
      const Json& result = tool["name"] == "translate_text" ? text : file;
      EXPECT_EQ(testing::schema_violations(tool["outputSchema"], result["structuredContent"]),
                std::vector<std::string>{});
    }
  }
}

// A request that names the 2026-07-28 revision in its _meta needs no initialize and is
// answered by that revision's rules, on a connection that initialized or not; requests
// without it are answered as before.
TEST(McpServer, RequestsThatStandAloneFollowThe20260728Revision) {
  const std::string server_info =
      R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"quorvel-translate","version":"0.1.0"}})";
  const std::string instructions = server_instructions();
  const std::vector<Exchange> cases = {
      {R"({"id":1,"method":"server/discover","params":{)" + STANDALONE_META + "}}",
       R"({"id":1,"jsonrpc":"2.0","result":{)" + server_info +
           R"(,"cacheScope":"public","capabilities":{"tools":{"listChanged":false}},"instructions":)" +
           Json(instructions).dump() +
           R"(,"resultType":"complete","supportedVersions":["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"],"ttlMs":3600000}})"},
      {R"({"id":2,"method":"prompts/list","params":{)" + STANDALONE_META + "}}",
       R"({"id":2,"jsonrpc":"2.0","result":{)" + server_info +
           R"(,"cacheScope":"public","prompts":[],"resultType":"complete","ttlMs":3600000}})"},
      // The revision removed ping, and tasks are an extension this server does not offer.
      {R"({"id":3,"method":"ping","params":{)" + STANDALONE_META + "}}",
       R"({"error":{"code":-32601,"message":"method not found: ping"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tasks/list","params":{)" + STANDALONE_META + "}}",
       R"({"error":{"code":-32601,"message":"method not found: tasks/list"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":5,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
       R"({"error":{"code":-32602,"message":"invalid params: _meta lacks the object io.modelcontextprotocol/clientCapabilities"},"id":5,"jsonrpc":"2.0"})"},
      {R"({"id":6,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01","io.modelcontextprotocol/clientCapabilities":{}}}})",
       R"({"error":{"code":-32022,"data":{"requested":"2099-01-01","supported":["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"]},"message":"Unsupported protocol version"},"id":6,"jsonrpc":"2.0"})"},
      // The older revisions are spoken after initialize, not request by request.
      {R"({"id":7,"method":"server/discover","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25","io.modelcontextprotocol/clientCapabilities":{}}}})",
       R"({"error":{"code":-32022,"data":{"requested":"2025-11-25","supported":["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"]},"message":"Unsupported protocol version"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":8,"method":"tools/call","params":{)" + STANDALONE_META +
           R"(,"name":"translate_text","arguments":{"text":" ","to":"fr"}}})",
       R"({"id":8,"jsonrpc":"2.0","result":{)" + server_info +
           R"(,"content":[{"text":"text is empty","type":"text"}],"isError":true,"resultType":"complete"}})"},
      {R"({"id":9,"method":"tools/call","params":{)" + STANDALONE_META + R"(,"name":"x"}})",
       R"({"error":{"code":-32602,"message":"unknown tool: x"},"id":9,"jsonrpc":"2.0"})"},
      // Without _meta, server/discover is as unknown as before.
      {R"({"id":10,"method":"server/discover"})",
       R"({"error":{"code":-32601,"message":"method not found: server/discover"},"id":10,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.input + "\n"), c.expected + "\n") << "input: " << c.input;
  }

  // tools/list says how long it may be kept and shows the output schemas, but no tasks.
  auto by_id = replies(run(
      R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{"tasks":{}}}})"
      "\n"
      R"({"id":2,"method":"tools/list","params":{)" +
      STANDALONE_META +
      "}}\n"
      R"({"id":3,"method":"tools/list"})"
      "\n"));
  const Json& alone = by_id[2]["result"];
  EXPECT_EQ(alone["ttlMs"], 3600000);
  EXPECT_EQ(alone["cacheScope"], "public");
  EXPECT_EQ(alone["resultType"], "complete");
  for (const Json& tool : alone["tools"]) {
    EXPECT_TRUE(tool.contains("outputSchema")) << tool["name"];
    EXPECT_FALSE(tool.contains("execution")) << tool["name"];
  }
  // The initialized dialogue goes on as agreed.
  const Json& agreed = by_id[3]["result"];
  EXPECT_FALSE(agreed.contains("resultType"));
  EXPECT_FALSE(agreed.contains("ttlMs"));
  EXPECT_EQ(agreed["tools"][0]["execution"], Json::parse(R"({"taskSupport":"optional"})"));

  // initialize is always the older revisions' handshake, whatever its _meta says.
  by_id = replies(run(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2026-07-28",)" +
                      STANDALONE_META + "}}\n"));
  EXPECT_EQ(by_id[1]["result"]["protocolVersion"], "2025-11-25");
  EXPECT_FALSE(by_id[1]["result"].contains("resultType"));
}

// Tasks need both the client's word and a revision that has them.
TEST(McpServer, TasksFollowTheNegotiatedVersion) {
  for (const auto& [version, offered] :
       std::vector<std::pair<std::string, bool>>{{"2024-11-05", false},
                                                 {"2025-06-18", false},
                                                 {"2025-11-25", true},
                                                 {"1999-01-01", true}}) {
    const std::string out =
        run(R"({"id":1,"method":"initialize","params":{"protocolVersion":")" + version +
            R"(","capabilities":{"tasks":{}}}})"
            "\n"
            R"({"id":2,"method":"tools/list"})"
            "\n"
            R"({"id":3,"method":"tasks/list"})"
            "\n");
    EXPECT_EQ(out.find(R"("tasks":{"cancel")") != std::string::npos, offered) << version;
    EXPECT_EQ(out.find(R"("execution":{"taskSupport":"optional"})") != std::string::npos, offered)
        << version;
    EXPECT_EQ(out.find("method not found: tasks/list") == std::string::npos, offered) << version;
  }
  // Without the client's word, no revision has tasks.
  EXPECT_EQ(run(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                "\n"
                R"({"id":3,"method":"tasks/list"})"
                "\n")
                    .find("method not found: tasks/list") != std::string::npos,
            true);
}

TEST(McpServer, LineEndingsAndEndOfInput) {
  const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})"
                           "\n";
  const std::string ping = R"({"id":1,"method":"ping"})";
  EXPECT_EQ(run(ping + "\r\n"), pong);
  EXPECT_EQ(run(ping), pong);  // last line without a line feed
  EXPECT_EQ(run("\n\n" + ping + "\n\n"), pong);
  EXPECT_EQ(run(""), "");
  // Invalid UTF-8 ends the loop: neither that line nor any later one is answered.
  EXPECT_EQ(run(ping + "\n{\"id\":2,\"method\":\"\xFF\"}\n" + ping + "\n"), pong);
}

TEST(McpServer, OversizedLineIsRefusedAndTheLoopGoesOn) {
  McpServer server = make_server(open_backend(Settings{}));
  const std::string ping = R"({"id":1,"method":"ping"})";
  for (std::size_t size : {0, 976, 977, 5000, 200000}) {
    std::istringstream in(std::string(size, ' ') + ping + "\n" + ping + "\n");
    std::ostringstream out;
    run_server(server, in, out, 1000);
    const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})"
                             "\n";
    const std::string refused =
        R"({"error":{"code":-32700,"message":"parse error: line longer than 1000 bytes"},"id":null,"jsonrpc":"2.0"})"
        "\n";
    EXPECT_EQ(out.str(), (size + ping.size() > 1000 ? refused : pong) + pong) << size;
  }
}

// A line of a million tiny values would take forty times its size in memory.
TEST(McpServer, MessagesOfMoreThanAMillionValuesAreRefused) {
  // The message's own structure counts seven: the object, three keys, two values, the array.
  auto line_of = [](std::size_t values) {
    std::string zeros;
    for (std::size_t i = 8; i < values; ++i) zeros += "0,";
    return R"({"id":1,"method":"ping","params":[)" + zeros + "0]}\n";
  };
  const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})"
                           "\n";
  EXPECT_EQ(run(line_of(1'000'000)), pong);
  EXPECT_EQ(
      run(line_of(1'000'001) + line_of(10)),
      R"({"error":{"code":-32700,"message":"parse error: more than 1000000 values in one message"},"id":null,"jsonrpc":"2.0"})"
      "\n" +
          pong);
}

TEST(McpServer, DeepNestingIsAParseErrorNotACrash) {
  std::string deep =
      R"({"id":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"method":"ping"})";
  EXPECT_EQ(
      run(deep + "\n"),
      R"({"error":{"code":-32700,"message":"parse error: recursion limit exceeded"},"id":null,"jsonrpc":"2.0"})"
      "\n");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Delivers its input a few bytes per read, as a pipe does.
class TrickleBuffer : public std::streambuf {
 public:
  TrickleBuffer(std::string data, std::size_t step) : data_(std::move(data)), step_(step) {}

 protected:
  int_type underflow() override {
    if (pos_ >= data_.size()) return traits_type::eof();
    std::size_t n = std::min(step_, data_.size() - pos_);
    chunk_.assign(data_, pos_, n);
    pos_ += n;
    setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::string data_, chunk_;
  std::size_t step_, pos_ = 0;
};

TEST(LineReader, ReassemblesLinesFromSmallReads) {
  const std::string input = "first line\r\nsecond\n\nthird without end";
  for (std::size_t step : {1, 2, 3, 7, 100}) {
    TrickleBuffer buffer(input, step);
    std::istream in(&buffer);
    LineReader reader(in);
    std::vector<std::string> lines;
    while (auto line = reader.next()) lines.push_back(line->text);
    EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second", "", "third without end"}))
        << "step " << step;
  }
}

}  // namespace
}  // namespace quorvel
