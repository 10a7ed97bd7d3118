// Formatting that survives a model that drops every tag: the stand-in server answers without
// tags, and each file must still come back translated paragraph by paragraph, with its
// emphasis, links, fields, notes and code where they were.
import test from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, runProgram } from "./helpers.mjs";
import { startStandin } from "./standin_server.mjs";

const CLI = process.env.QUORVEL_CLI ?? path.join(ROOT, "build", "quorvel");
const LATIN_WORD = /[A-Za-z]{3,}/;

function python(script, ...args) {
  return execFileSync("/usr/bin/python3", ["-c", script, ...args], { encoding: "utf8" });
}

// Runs the CLI on `name` holding `content` (or made by `make(input)`) against a stand-in that
// drops tags; gives the output path, the prompts the stand-in saw and the directory.
async function translateFile(name, { content, make, to = "ru" }, check) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-formatting-"));
  const server = await startStandin({ dropTags: true });
  try {
    const input = path.join(dir, name);
    if (make) make(input); else fs.writeFileSync(input, content);
    const output = path.join(dir, `out.${to}${path.extname(name)}`);
    const result = await runProgram(CLI, ["translate", input, "--to", to, "-o", output], {
      env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url },
    });
    assert.equal(result.code, 0, result.stderr);
    await check({ input, output, prompts: server.prompts().map((p) => p.text), stderr: result.stderr });
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test("Markdown: links, emphasis, code and footnotes survive; code never reaches the model", async () => {
  const content = [
    "# Harbour guide",
    "",
    "The **committee** read the [harbour rules](https://example.org/rules \"Rules\") and ran `make docs` today[^1].",
    "",
    "Boats wait with *gentle* patience.",
    "",
    "`make all`",
    "",
    "```sh",
    "make install",
    "```",
    "",
    "[^1]: The rules changed in May.",
    "",
  ].join("\n");
  await translateFile("guide.md", { content }, ({ output, prompts }) => {
    const lines = fs.readFileSync(output, "utf8").split("\n");
    assert.match(lines[0], /^# [^A-Za-z]+$/);
    assert.match(lines[2], /^Тхе \*\*[^A-Za-z*]+\*\* [^A-Za-z]+ \[[^A-Za-z\]]+\]\(https:\/\/example\.org\/rules "Rules"\) [^A-Za-z]+ `make docs` [^A-Za-z]+\[\^1\]\.$/);
    assert.match(lines[4], /^[^A-Za-z]+ \*[^A-Za-z*]+\* [^A-Za-z]+\.$/);
    assert.equal(lines[6], "`make all`");
    assert.deepEqual(lines.slice(8, 11), ["```sh", "make install", "```"]);
    assert.match(lines[12], /^\[\^1\]: [^A-Za-z]+\.$/);
    for (const text of prompts) assert.doesNotMatch(text, /make|\[\^1\]/, text);
  });
});

const MAKE_DOCX = `
import sys, docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.opc.constants import RELATIONSHIP_TYPE as RT

d = docx.Document()
p = d.add_paragraph('The report has a ')
p.add_run('bold claim').bold = True
p.add_run(' and an ')
p.add_run('italic remark').italic = True
p.add_run(' about the harbour.')

p = d.add_paragraph('Read the ')
rid = p.part.relate_to('https://example.org/manual', RT.HYPERLINK, is_external=True)
link = OxmlElement('w:hyperlink')
link.set(qn('r:id'), rid)
run = OxmlElement('w:r')
text = OxmlElement('w:t')
text.text = 'online manual'
run.append(text)
link.append(run)
p._p.append(link)
p.add_run(' before you start.')

p = d.add_paragraph('This is page ')
for kind, instr in (('begin', None), (None, ' PAGE '), ('separate', None)):
    r = p.add_run()
    if kind:
        c = OxmlElement('w:fldChar'); c.set(qn('w:fldCharType'), kind); r._r.append(c)
    else:
        t = OxmlElement('w:instrText'); t.set(qn('xml:space'), 'preserve'); t.text = instr; r._r.append(t)
p.add_run('1')
r = p.add_run(); c = OxmlElement('w:fldChar'); c.set(qn('w:fldCharType'), 'end'); r._r.append(c)
p.add_run(' of the harbour report.')

p = d.add_paragraph('Type ')
p.add_run('make install').font.name = 'Courier New'
p.add_run(' to build the harbour.')

d.add_paragraph().add_run('git push --force').font.name = 'Consolas'
d.save(sys.argv[1])
`;

const READ_DOCX = `
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
out = []
for p in d.paragraphs:
    runs = []
    for r in p._p.iter(qn('w:r')):
        rpr = r.find(qn('w:rPr'))
        fonts = rpr.find(qn('w:rFonts')) if rpr is not None else None
        in_link = r.getparent().tag == qn('w:hyperlink')
        target = None
        if in_link:
            target = d.part.rels[r.getparent().get(qn('r:id'))].target_ref
        runs.append({
            'text': ''.join(t.text or '' for t in r.iter(qn('w:t'))),
            'bold': rpr is not None and rpr.find(qn('w:b')) is not None,
            'italic': rpr is not None and rpr.find(qn('w:i')) is not None,
            'font': fonts.get(qn('w:ascii')) if fonts is not None else None,
            'link': target,
            'field': [c.get(qn('w:fldCharType')) for c in r.iter(qn('w:fldChar'))],
            'instr': ''.join(t.text or '' for t in r.iter(qn('w:instrText'))),
        })
    out.append(runs)
print(json.dumps(out))
`;

test("DOCX: bold, italic, a hyperlink, a PAGE field and code survive a model that drops tags", async () => {
  await translateFile("report.docx", { make: (input) => python(MAKE_DOCX, input) }, ({ output, prompts }) => {
    const paragraphs = JSON.parse(python(READ_DOCX, output));
    const text = (runs) => runs.filter((r) => !r.font).map((r) => r.text).join("");
    assert.equal(paragraphs.length, 5);
    for (const runs of paragraphs.slice(0, 4)) {
      assert.doesNotMatch(text(runs), LATIN_WORD, JSON.stringify(runs));
      assert.match(text(runs), /\p{Script=Cyrillic}{3}/u);
    }
    const [formatted, linked, field, code] = paragraphs;
    assert.ok(formatted.some((r) => r.bold && /^\p{Script=Cyrillic}+ \p{Script=Cyrillic}+$/u.test(r.text)), JSON.stringify(formatted));
    assert.ok(formatted.some((r) => r.italic && /^\p{Script=Cyrillic}+ \p{Script=Cyrillic}+$/u.test(r.text)), JSON.stringify(formatted));
    const links = linked.filter((r) => r.link);
    assert.ok(links.length > 0 && links.every((r) => r.link === "https://example.org/manual"), JSON.stringify(linked));
    assert.match(links.map((r) => r.text).join(""), /^\p{Script=Cyrillic}+ \p{Script=Cyrillic}+$/u);
    assert.deepEqual(field.flatMap((r) => r.field), ["begin", "separate", "end"]);
    assert.equal(field.map((r) => r.instr).join(""), " PAGE ");
    assert.ok(code.some((r) => r.text === "make install" && r.font === "Courier New"), JSON.stringify(code));
    assert.deepEqual(paragraphs[4].map((r) => [r.text, r.font]), [["git push --force", "Consolas"]]);
    for (const prompt of prompts) assert.doesNotMatch(prompt, /make install|git push|PAGE/, prompt);
  });
});

test("SRT: every cue translated, italics kept", async () => {
  const content = "1\n00:00:01,000 --> 00:00:02,000\n<i>The harbour is open.</i>\n\n" +
    "2\n00:00:03,000 --> 00:00:04,000\nShips <i>arrive</i> at noon.\n";
  await translateFile("talk.srt", { content }, ({ output }) => {
    const cues = fs.readFileSync(output, "utf8").trim().split(/\n\n/).map((cue) => cue.split("\n"));
    assert.equal(cues.length, 2);
    assert.match(cues[0][2], /^<i>[^A-Za-z<]+<\/i>$/);
    assert.match(cues[1][2], /^[^A-Za-z<]+ <i>[^A-Za-z<]+<\/i> [^A-Za-z<]+\.$/);
    assert.equal(cues[1][1], "00:00:03,000 --> 00:00:04,000");
  });
});

test("a 12,000-character paragraph reaches the model in pieces and comes back whole and in order", async () => {
  const sentences = [];
  for (let i = 1; sentences.join(" ").length < 12000; ++i) {
    sentences.push(`Sentence number ${i} tells how the harbour keeps its boats safe at night.`);
  }
  const paragraph = sentences.join(" ");
  await translateFile("long.txt", { content: paragraph + "\n" }, ({ output, prompts }) => {
    // The window of a server that does not say its size is taken as 4,096 tokens: a piece
    // and its answer fit in it with room for the instructions.
    // Several pieces go at once: put them back in source order before comparing.
    const first = (text) => Number(text.match(/\d+/)[0]);
    const pieces = prompts.filter((p) => /Sentence number/.test(p)).sort((a, b) => first(a) - first(b));
    assert.ok(pieces.length >= 3, `${pieces.length} pieces`);
    for (const piece of pieces) assert.ok(piece.length <= 4000, `${piece.length} bytes`);
    assert.equal(pieces.join(" "), paragraph);
    const numbers = [...fs.readFileSync(output, "utf8").matchAll(/\d+/g)].map((m) => Number(m[0]));
    assert.deepEqual(numbers, sentences.map((_, i) => i + 1));
    assert.doesNotMatch(fs.readFileSync(output, "utf8"), LATIN_WORD);
  });
});
