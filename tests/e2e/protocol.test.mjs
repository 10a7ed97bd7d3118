// The official MCP client against the real server binary: handshake, catalogue, errors.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { McpError } from "@modelcontextprotocol/sdk/types.js";
import { connect, connect2, resultText, ROOT } from "./helpers.mjs";

// The project's constant-answer model always answers this sentence.
const MODEL = path.join(ROOT, ".cache", "models", "constant.gguf");
const ANSWER = "Bonjour le monde.";

const TAGS =
  "ar, bn, my, yue, zh, cs, nl, en, tl, fr, de, gu, he, hi, id, it, ja, kk, km, ko, ms, mr, mn, fa, pl, pt, ru, es, ta, te, th, bo, zh-TW, tr, uk, ur, ug, vi";

test("the SDK client connects, lists both tools and pings", async () => {
  const { client, stderr } = await connect();
  try {
    assert.deepEqual(client.getServerVersion(), { name: "quorvel-translate", version: "0.1.0" });
    assert.match(client.getInstructions(), /^Quorvel Translate translates documents/);

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ["translate_file", "translate_text"]);
    const toDescription = `Target language tag, one of: ${TAGS}. Use the tag, not the name.`;
    assert.deepEqual(tools[0].inputSchema, {
      type: "object",
      properties: {
        path: { type: "string", description: "Absolute path of the document." },
        to: { type: "string", description: toDescription },
        output_path: {
          type: "string",
          description: "Where to write the translated file. Default: next to the input as name.<lang>.<ext>.",
        },
        bilingual: {
          type: "boolean",
          description: "PDF only: each original page followed by its translated page. Default: false.",
        },
        glossary: {
          type: "string",
          description: "Path of a glossary whose terms every translation must use: CSV or TSV with the header " +
            "source,target (a row whose target equals its source is never translated), or TBX. Default: the " +
            "TRANSLATE_GLOSSARY environment variable, else none.",
        },
      },
      required: ["path", "to"],
    });
    assert.deepEqual(tools[1].inputSchema.required, ["text", "to"]);
    assert.equal(tools[1].inputSchema.properties.to.description, toDescription);

    assert.deepEqual(await client.ping(), {});
    assert.equal(stderr(), "", "nothing on stderr before any translation");
  } finally {
    await client.close();
  }
});

test("bad tool arguments come back as error results, unknown tools as -32602", async () => {
  const { client } = await connect();
  try {
    const cases = [
      [{ name: "translate_text", arguments: { text: "Hello there", to: "EN" } },
        `unknown language tag: EN. Use one of: ${TAGS}`],
      [{ name: "translate_text", arguments: { to: "fr" } }, "missing required argument: text"],
      [{ name: "translate_text", arguments: { text: "   ", to: "xx" } }, "text is empty"],
      [{ name: "translate_text", arguments: { text: "é".repeat(12001), to: "fr" } },
        "text too long for translate_text; write it to a file and use translate_file"],
      [{ name: "translate_file", arguments: { path: "/nonexistent/report.docx", to: "xx" } },
        "file not found: /nonexistent/report.docx"],
      [{ name: "translate_file", arguments: { path: "/etc/hostname", to: "fr" } }, "unsupported file type: ."],
    ];
    for (const [params, message] of cases) {
      const result = await client.callTool(params);
      assert.equal(result.isError, true, JSON.stringify(params).slice(0, 80));
      assert.equal(resultText(result), message);
    }

    await assert.rejects(client.callTool({ name: "translate_everything", arguments: {} }), (error) => {
      assert.ok(error instanceof McpError);
      assert.equal(error.code, -32602);
      assert.match(error.message, /unknown tool: translate_everything/);
      return true;
    });
  } finally {
    await client.close();
  }
});

// Each official client, in each of its ways to agree on a revision, lists both tools with
// their output schemas and gets structured results and a link to the written file. The
// clients check structuredContent against the tool's outputSchema themselves and refuse a
// result that does not fit. One thread: ggml slows down badly on a busy machine otherwise.
const ENGINE = { TRANSLATE_LLM_MODEL: MODEL, AMBREL_THREADS: "1" };
const CLIENTS = [
  ["SDK 1.32.2", () => connect(ENGINE), "2025-11-25"],
  ["client 2.5.0, legacy", () => connect2("legacy", ENGINE), "2025-11-25"],
  ["client 2.5.0, auto", () => connect2("auto", ENGINE), "2026-07-28"],
  ["client 2.5.0, pinned to 2026-07-28", () => connect2({ pin: "2026-07-28" }, ENGINE), "2026-07-28"],
];

for (const [name, open, revision] of CLIENTS) {
  test(`${name}: both tools with structured results and a resource link`, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-protocol-"));
    const input = path.join(dir, "story.txt");
    fs.writeFileSync(input, "Once upon a time there was a king.\n\nHe lived in a castle by the sea.\n");
    const { client } = await open();
    try {
      // The 1.x client keeps the agreed revision to itself.
      if (client.getNegotiatedProtocolVersion) assert.equal(client.getNegotiatedProtocolVersion(), revision);
      assert.deepEqual(client.getServerVersion(), { name: "quorvel-translate", version: "0.1.0" });
      assert.match(client.getInstructions(), /^Quorvel Translate translates documents/);

      const { tools } = await client.listTools();
      assert.deepEqual(tools.map((t) => t.name), ["translate_file", "translate_text"]);
      for (const tool of tools) {
        assert.equal(tool.outputSchema.type, "object", tool.name);
        assert.deepEqual(tool.outputSchema.required, ["status", "target"], tool.name);
      }

      const text = await client.callTool({ name: "translate_text", arguments: { text: "Hello world, how are you today?", to: "fr" } });
      assert.equal(text.isError, false, resultText(text));
      assert.deepEqual(text.content, [{ type: "text", text: ANSWER }]);
      assert.deepEqual(text.structuredContent, { status: "done", target: "fr", translation: ANSWER, source: "en" });

      const file = await client.callTool({ name: "translate_file", arguments: { path: input, to: "fr" } });
      const output = path.join(dir, "story.fr.txt");
      assert.equal(file.isError, false, resultText(file));
      assert.deepEqual(file.content, [
        { type: "text", text: `Translated 2 paragraphs to French. Wrote:\n${output}` },
        { type: "resource_link", uri: pathToFileURL(fs.realpathSync(output)).href, name: "story.fr.txt", mimeType: "text/plain" },
      ]);
      assert.deepEqual(file.structuredContent, {
        status: "done", target: "fr", output_path: output, source: "en", paragraphs: 2, translated: 2, kept: 0,
        remembered: 0, fallback: { asked_again: 0, in_pieces: 0, without_formatting: 0, kept: 0 },
      });
      assert.equal(fs.readFileSync(output, "utf8"), `${ANSWER}\n\n${ANSWER}\n`);
    } finally {
      await client.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

// A file translated again takes its answers from the translation memory, and says so.
test("structured results count the answers the translation memory gave", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-protocol-"));
  const input = path.join(dir, "story.txt");
  fs.writeFileSync(input, "Once upon a time there was a king.\n\nHe lived in a castle by the sea.\n");
  const { client } = await connect({ ...ENGINE, TRANSLATE_MEMORY: path.join(dir, "memory") });
  try {
    await client.listTools();
    const translate = () => client.callTool({ name: "translate_file", arguments: { path: input, to: "fr" } });
    assert.equal((await translate()).structuredContent.remembered, 0);
    const again = await translate();
    assert.equal(again.structuredContent.remembered, 2, JSON.stringify(again.structuredContent));
    assert.equal(again.structuredContent.translated, 2);
  } finally {
    await client.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
