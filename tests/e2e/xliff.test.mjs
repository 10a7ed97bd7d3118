// XLIFF files through the CLI and the stand-in translation server: one made by gettext and
// translate-toolkit (1.1), hand-written 1.2 and 2.0 files with every kind of inline code. Each
// copy validates against the schema of its version (tests/fixtures/xliff), every byte outside
// the added targets and the target language is the input's, and the inline codes come back.
import test from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, runProgram } from "./helpers.mjs";
import { startStandin, translate } from "./standin_server.mjs";

const CLI = process.env.QUORVEL_CLI ?? path.join(ROOT, "build", "quorvel");
const FIXTURES = path.join(ROOT, "tests", "fixtures", "xliff");

async function translateFile(dir, input, server) {
  const output = path.join(dir, `out${path.extname(input)}`);
  const result = await runProgram(CLI, ["translate", input, "--to", "fr", "-o", output], {
    env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url },
  });
  return { result, output };
}

// xmllint against our structural schema; the 1.1 file is checked with the 1.2 rules, which
// are the same for what we write.
function validate(dir, file, schema, namespace) {
  let xsd = path.join(FIXTURES, schema);
  if (namespace) {
    const text = fs.readFileSync(xsd, "utf8").replaceAll("document:1.2", namespace);
    xsd = path.join(dir, "schema.xsd");
    fs.writeFileSync(xsd, text);
  }
  execFileSync("xmllint", ["--noout", "--schema", xsd, file], { stdio: "pipe" });
}

// The inline codes of a text, in order.
const codes = (text) => text.match(/<\/?(g|x|bx|ex|ph|bpt|ept|it|mrk|pc|sc|ec|sm|em)\b[^>]*>/g) ?? [];

const CASES = [
  {
    file: "gettext.xlf",
    namespace: "document:1.1",
    schema: "ours-xliff-1.2-structure.xsd",
    targets: 3,
    // Empty targets are filled in place; the language is added to <file>.
    undo: (text) =>
      text
        .replace(/<target state="needs-review-translation">[^]*?<\/target>/g, "<target></target>")
        .replace(' target-language="fr"', ""),
    words: ["Hello", "files", "save"],
  },
  {
    file: "inline-1.2.xlf",
    schema: "ours-xliff-1.2-structure.xsd",
    targets: 3,
    undo: (text) =>
      text
        .replace(/\n *<target state="needs-review-translation">[^]*?<\/target>/g, "")
        .replace(' target-language="fr"', ""),
    words: ["settings", "guide", "private"],
  },
  {
    file: "app-2.0.xlf",
    schema: "ours-xliff-2.0-structure.xsd",
    targets: 3,
    undo: (text) => text.replace(/\n *<target>(?!Quitter)[^]*?<\/target>/g, "").replace(' trgLang="fr"', ""),
    words: ["Press", "stored", "privacy"],
  },
];

for (const c of CASES) {
  test(`XLIFF ${c.file}: targets added, codes kept, the rest byte for byte, valid`, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-xliff-"));
    const server = await startStandin();
    try {
      const input = path.join(dir, c.file);
      fs.copyFileSync(path.join(FIXTURES, c.file), input);
      const { result, output } = await translateFile(dir, input, server);
      assert.equal(result.code, 0, result.stderr);
      validate(dir, output, c.schema, c.namespace);
      const source = fs.readFileSync(input, "utf8");
      const copy = fs.readFileSync(output, "utf8");
      assert.equal(c.undo(copy), source);
      const added = [...copy.matchAll(/<source>((?:(?!<\/source>)[^])*)<\/source>\s*<target(?: state="needs-review-translation")?>([^]*?)<\/target>/g)]
        .filter((m) => m[2] !== "Quitter" && m[2] !== "Fermer");
      assert.equal(added.length, c.targets, copy);
      for (const [, from, to] of added) assert.deepEqual(codes(to).sort(), codes(from).sort(), to);
      for (const word of c.words) {
        assert.ok(copy.includes(translate(word, "fr")), `${word} translated in\n${copy}`);
      }
      // What is not to be translated never reached the model.
      for (const prompt of server.prompts()) assert.doesNotMatch(prompt.text, /Quorvel|verbose|Quit\b|Close/);
    } finally {
      await server.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

test("XLIFF: a file that is not XLIFF fails clearly and nothing is written", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-xliff-"));
  const server = await startStandin();
  try {
    const input = path.join(dir, "page.xlf");
    fs.writeFileSync(input, "<html><body><p>Hello</p></body></html>\n");
    const { result, output } = await translateFile(dir, input, server);
    assert.notEqual(result.code, 0);
    assert.match(result.stderr, /not an XLIFF file: the root element is <html>/);
    assert.equal(fs.existsSync(output), false);
    assert.equal(server.prompts().length, 0);
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
