// Glossaries end to end: the CLI against the stand-in server, which "translates" by reversing
// words, so any term the model touched would come back reversed. Every term must come back as
// the glossary writes it, from a CSV and from a TBX made by translate-toolkit, whether the
// model keeps placeholders or drops them.
import test from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, runProgram } from "./helpers.mjs";
import { startStandin } from "./standin_server.mjs";

const CLI = process.env.QUORVEL_CLI ?? path.join(ROOT, "build", "quorvel");

const CSV = [
  "source,target,note",
  "widget,Gadget,the device",
  '"power supply, external",Netzteil-X,a term with a comma',
  "Quorvel,Quorvel,product name: never translated",
  "",
].join("\r\n");

const MARKDOWN = [
  "# Widget guide",
  "",
  "Widgets are small. The widget's case holds the power supply, external.",
  "",
  "Quorvel ships every **widget** with care.",
  "",
  "A WIDGET and two widgets need one power supply, external each.",
  "",
].join("\n");

// Source paragraphs and the terms each must show once translated.
const EXPECTED_TERMS = [
  { Gadget: 1 },
  { Gadget: 2, "Netzteil-X": 1 },
  { Quorvel: 1, Gadget: 1 },
  { Gadget: 2, "Netzteil-X": 1 },
];

const MAKE_DOCX = `
import sys, docx
d = docx.Document()
d.add_heading('Widget guide', 1)
d.add_paragraph('Widgets are small. The widget\\'s case holds the power supply, external.')
p = d.add_paragraph('Quorvel ships every ')
p.add_run('widget').bold = True
p.add_run(' with care.')
d.add_paragraph('A WIDGET and two widgets need one power supply, external each.')
d.save(sys.argv[1])
`;

const READ_DOCX = `
import sys, docx
print("\\n\\n".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))
`;

function python(script, ...args) {
  return execFileSync("/usr/bin/python3", ["-c", script, ...args], { encoding: "utf8" });
}

function occurrences(text, word) {
  return text.split(word).length - 1;
}

// Each paragraph either translated with exactly its terms, or kept whole in the original.
function checkParagraphs(paragraphs, { dropTags }) {
  assert.equal(paragraphs.length, EXPECTED_TERMS.length, paragraphs.join("\n"));
  let translated = 0;
  paragraphs.forEach((paragraph, i) => {
    assert.doesNotMatch(paragraph, /tegdiw|levrouq|ylppus/i, paragraph);  // no term reversed
    if (/llams|seirts|ylno|peehc|deen/i.test(paragraph) || !/widget|supply/i.test(paragraph)) {
      translated += 1;
      for (const [term, count] of Object.entries(EXPECTED_TERMS[i])) {
        assert.equal(occurrences(paragraph, term), count, `${term} in: ${paragraph}`);
      }
    }
  });
  // Keeping placeholders, every paragraph goes through; dropping them, the pieces do.
  assert.equal(translated, paragraphs.length, `${dropTags}: ${paragraphs.join("\n")}`);
}

async function withStandin(dropTags, body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-glossary-"));
  const server = await startStandin({ dropTags });
  try {
    const run = (args, env = {}) =>
      runProgram(CLI, args, {
        env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url, ...env },
      });
    await body({ dir, run, server });
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function glossaryFiles(dir) {
  const csv = path.join(dir, "terms.csv");
  fs.writeFileSync(csv, CSV);
  // csv2tbx leaves the target language as "xx": the user names it.
  const toolkitCsv = path.join(dir, "toolkit.csv");
  fs.writeFileSync(toolkitCsv, 'source,target\nwidget,Gadget\n"power supply, external",Netzteil-X\nQuorvel,Quorvel\n');
  const raw = path.join(dir, "raw.tbx");
  execFileSync("csv2tbx", ["--progress=none", toolkitCsv, raw]);
  const tbx = path.join(dir, "terms.tbx");
  fs.writeFileSync(tbx, fs.readFileSync(raw, "utf8").replaceAll('xml:lang="xx"', 'xml:lang="de"'));
  return { csv, tbx, raw };
}

for (const dropTags of [false, true]) {
  test(`Markdown and DOCX keep every term (stand-in ${dropTags ? "dropping" : "keeping"} tags)`, async () => {
    await withStandin(dropTags, async ({ dir, run }) => {
      const { csv, tbx } = glossaryFiles(dir);
      const markdown = path.join(dir, "guide.md");
      fs.writeFileSync(markdown, MARKDOWN);
      const document = path.join(dir, "guide.docx");
      python(MAKE_DOCX, document);
      for (const glossary of [csv, tbx]) {
        for (const input of [markdown, document]) {
          const output = path.join(dir, `out-${path.basename(glossary)}${path.extname(input)}`);
          const result = await run(["translate", input, "--to", "de", "-o", output, "--glossary", glossary]);
          assert.equal(result.code, 0, result.stderr);
          assert.match(result.stdout, /Glossary .*: 9 term occurrences applied/, result.stdout);
          if (dropTags) assert.match(result.stdout, /needed the fallback to keep/);
          const text = input === markdown
            ? fs.readFileSync(output, "utf8").trim().replaceAll(/[#*]/g, "").trim()
            : python(READ_DOCX, output).trim();
          checkParagraphs(text.split(/\n\n/).map((p) => p.trim()), { dropTags });
          if (input === markdown) assert.match(fs.readFileSync(output, "utf8"), /\*\*Gadget\*\*/);
        }
      }
    });
  });
}

test("bad glossaries fail before anything is written; TRANSLATE_GLOSSARY is the default", async () => {
  await withStandin(false, async ({ dir, run }) => {
    const { raw } = glossaryFiles(dir);
    const input = path.join(dir, "guide.md");
    fs.writeFileSync(input, MARKDOWN);
    const output = path.join(dir, "out.md");
    const broken = path.join(dir, "broken.csv");
    fs.writeFileSync(broken, 'source,target\nwidget,Gadget\n"power supply,Netzteil\n');
    const cases = [
      [broken, `glossary ${broken}: line 3, column 1: quote opened here is never closed`],
      [raw, `glossary ${raw}: no terms in the language de (the file has: en, xx)`],
    ];
    for (const [glossary, message] of cases) {
      const result = await run(["translate", input, "--to", "de", "-o", output, "--glossary", glossary]);
      assert.equal(result.code, 2, result.stderr);
      assert.equal(result.stderr.trim(), message);
      assert.equal(fs.existsSync(output), false);
    }
    // The environment names the default glossary; a text is checked like a document.
    const text = await run(["text", "--to", "de", "Quorvel makes widgets."],
                           { TRANSLATE_GLOSSARY: glossaryFiles(dir).csv });
    assert.equal(text.code, 0, text.stderr);
    assert.equal(text.stdout.trim(), "Quorvel sekam Gadget.");
  });
});

test("the translation memory never hands back an answer that lacks a changed glossary's terms", async () => {
  await withStandin(false, async ({ dir, run, server }) => {
    const input = path.join(dir, "guide.md");
    fs.writeFileSync(input, MARKDOWN);
    const memory = { TRANSLATE_MEMORY: path.join(dir, "memory.sqlite3") };
    const first = path.join(dir, "first.csv");
    fs.writeFileSync(first, "source,target\nwidget,Gadget\n");
    const second = path.join(dir, "second.csv");
    fs.writeFileSync(second, "source,target\nwidget,Apparat\npower supply,Netzteil\n");
    const translate = async (name, glossary) => {
      const output = path.join(dir, name);
      const args = ["translate", input, "--to", "de", "-o", output];
      const result = await run(glossary ? [...args, "--glossary", glossary] : args, memory);
      assert.equal(result.code, 0, result.stderr);
      return fs.readFileSync(output, "utf8");
    };
    // Remembered without a glossary, then with one, then with a changed one: each run shows
    // exactly its own glossary's terms, even where the memory already had the paragraph.
    const plain = await translate("plain.md", null);
    assert.doesNotMatch(plain, /Gadget|Apparat/);
    const withFirst = await translate("first.md", first);
    assert.equal(occurrences(withFirst, "Gadget"), 6, withFirst);
    const withSecond = await translate("second.md", second);
    assert.equal(occurrences(withSecond, "Apparat"), 6, withSecond);
    assert.equal(occurrences(withSecond, "Netzteil"), 2, withSecond);
    assert.doesNotMatch(withSecond, /Gadget|ylppus rewop/);
    // The same glossary again is answered from the memory alone.
    const asked = server.prompts().length;
    assert.equal(await translate("again.md", second), withSecond);
    assert.equal(server.prompts().length, asked);
  });
});
