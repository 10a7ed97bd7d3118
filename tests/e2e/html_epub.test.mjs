// Web pages and books end to end: pandoc's HTML page and EPUB 2 and 3 books (committed as
// pandoc wrote them) and a DocBook book (made by DocBook XSL's EPUB 3 stylesheets) translated by the CLI through the stand-in translation server. Books are
// checked with epubcheck and read with Python's zipfile, a zip implementation not ours;
// everything outside the translated text must come back byte for byte.
import test from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, runProgram } from "./helpers.mjs";
import { startStandin } from "./standin_server.mjs";

const CLI = process.env.QUORVEL_CLI ?? path.join(ROOT, "build", "quorvel");
const FIXTURES = path.join(ROOT, "tests", "fixtures", "html");
const ENCODINGS = path.join(ROOT, "tests", "fixtures", "encodings");
const LATIN_WORD = /[A-Za-z]{4,}/;

const READ = `
import sys, zipfile, json, base64
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([[i.filename, i.compress_type, len(i.extra), base64.b64encode(z.read(i.filename)).decode()]
                      for i in z.infolist()]))
`;

function entries(file) {
  const list = JSON.parse(execFileSync("/usr/bin/python3", ["-c", READ, file], { encoding: "utf8" }));
  return list.map(([name, method, extra, data]) => ({ name, method, extra, data: Buffer.from(data, "base64") }));
}

// The markup of a page with its text and the values of the attributes that are translated or
// name the language left out: what must not change.
function skeleton(xml) {
  return xml
    .replace(/>[^<]*</g, "><")
    .replace(/\b(alt|title|placeholder|aria-label|content|lang|xml:lang)="[^"]*"/g, '$1=""');
}

async function translate(name, to, output, fixtures = FIXTURES) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-html-"));
  const server = await startStandin();
  try {
    const input = path.join(dir, name);
    fs.copyFileSync(path.join(fixtures, name), input);
    const result = await runProgram(CLI, ["translate", input, "--to", to, "-o", output], {
      env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url },
    });
    return { ...result, prompts: server.prompts().map((p) => p.text) };
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const out = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-html-out-"));
test.after(() => fs.rmSync(out, { recursive: true, force: true }));

for (const book of ["lighthouse3.epub", "lighthouse2.epub"]) {
  test(`EPUB ${book}: text, titles and navigation translated; the copy passes epubcheck`, async () => {
    const output = path.join(out, `ru.${book}`);
    const result = await translate(book, "ru", output);
    assert.equal(result.code, 0, result.stderr);
    assert.ok(result.prompts.some((p) => p.includes("harbour") || p.includes("keeper")));
    assert.ok(!result.prompts.some((p) => p.includes("lamp lit") || p.includes("LAMP-7")), "code reached the model");

    const check = spawnSync("java", ["-jar", "/usr/share/java/epubcheck.jar", output], { encoding: "utf8" });
    assert.equal(check.status, 0, check.stdout + check.stderr);

    const before = entries(path.join(FIXTURES, book));
    const after = entries(output);
    assert.deepEqual(after.map((e) => e.name), before.map((e) => e.name));
    assert.equal(after[0].name, "mimetype");
    assert.equal(after[0].method, 0);
    assert.equal(after[0].extra, 0);
    for (let i = 0; i < before.length; ++i) {
      const { name } = before[i];
      const source = before[i].data.toString("utf8");
      const copy = after[i].data.toString("utf8");
      if (!/\.(xhtml|opf|ncx)$/.test(name)) {
        assert.ok(after[i].data.equals(before[i].data), `${name} changed`);
        continue;
      }
      assert.equal(skeleton(copy), skeleton(source), `${name}: markup changed`);
      assert.notEqual(copy, source, `${name} was not translated`);
    }
    const opf = after.find((e) => e.name.endsWith(".opf")).data.toString("utf8");
    assert.match(opf, /<dc:language>ru<\/dc:language>/);
    assert.doesNotMatch(opf.match(/<dc:title[^>]*>([^<]*)</)[1], LATIN_WORD);
    assert.doesNotMatch(opf.match(/<dc:description>([^<]*)</)[1], LATIN_WORD);
    const ncx = after.find((e) => e.name.endsWith(".ncx")).data.toString("utf8");
    for (const [, label] of ncx.matchAll(/<text>([^<]*)<\/text>/g)) assert.doesNotMatch(label, LATIN_WORD);
    const chapter = after.find((e) => e.name.endsWith("ch001.xhtml")).data.toString("utf8");
    assert.match(chapter, /xml:lang="ru"/);
    assert.match(chapter, /<pre><code>log: 06:00 lamp lit<\/code><\/pre>/);
    assert.match(chapter, /<em>[^<A-Za-z]+<\/em>/);
    assert.match(chapter, /<a href="https:\/\/example.com\/notice">[^<A-Za-z]+<\/a>/);
    assert.match(chapter, / &amp; /);
    for (const [, text] of chapter.matchAll(/<p>(.*?)<\/p>/gs)) {
      assert.doesNotMatch(text.replace(/<[^>]*>/g, ""), LATIN_WORD);
    }
  });
}

// DocBook's stylesheets write each title's id and each index term as an empty anchor
// (`<a id="x"/>`), which an HTML parser would read as an anchor never closed.
test("EPUB keeper.epub (DocBook): every paragraph and title translated, its empty anchors kept; the copy passes epubcheck", async () => {
  const output = path.join(out, "ru.keeper.epub");
  const result = await translate("keeper.epub", "ru", output);
  assert.equal(result.code, 0, result.stderr);
  const check = spawnSync("java", ["-jar", "/usr/share/java/epubcheck.jar", output], { encoding: "utf8" });
  assert.equal(check.status, 0, check.stdout + check.stderr);
  const before = entries(path.join(FIXTURES, "keeper.epub"));
  const after = entries(output);
  const anchors = (xml) => xml.match(/<a id="[^"]*"[^>]*\/>/g) ?? [];
  for (let i = 0; i < before.length; ++i) {
    if (!before[i].name.endsWith(".xhtml")) continue;
    const copy = after[i].data.toString("utf8");
    assert.deepEqual(anchors(copy), anchors(before[i].data.toString("utf8")), before[i].name);
    for (const [, , text] of copy.matchAll(/<(p|h1|h2)\b[^>]*>(.*?)<\/\1>/gs)) {
      assert.doesNotMatch(text.replace(/<[^>]*>/g, ""), LATIN_WORD, before[i].name);
    }
  }
});

test("HTML: pandoc's page translated; scripts, code, pre and translate=no byte for byte", async () => {
  const output = path.join(out, "harbour.ru.html");
  const result = await translate("harbour.html", "ru", output);
  assert.equal(result.code, 0, result.stderr);
  const source = fs.readFileSync(path.join(FIXTURES, "harbour.html"), "utf8");
  const copy = fs.readFileSync(output, "utf8");
  assert.equal(skeleton(copy), skeleton(source));
  assert.match(copy, /<html xmlns="http:\/\/www.w3.org\/1999\/xhtml" lang="ru" xml:lang="ru">/);
  const kept = [
    '<script>var notice = "do not translate";</script>',
    "<pre><code>berth 12: reserved</code></pre>",
    '<p translate="no">\nHarbour Masters Ltd.\n</p>',
    "<code>+44 1234</code>",
    source.match(/<style>[\s\S]*<\/style>/)[0],
  ];
  for (const piece of kept) assert.ok(copy.includes(piece), piece);
  for (const attribute of ["placeholder", "aria-label", "alt", "title"]) {
    for (const [, value] of copy.matchAll(new RegExp(`${attribute}="([^"]*)"`, "g"))) {
      assert.doesNotMatch(value, LATIN_WORD, `${attribute}="${value}"`);
    }
  }
  assert.doesNotMatch(copy.match(/<meta name="description" content="([^"]*)"/)[1], LATIN_WORD);
  assert.match(copy, /<title>[^<A-Za-z]+<\/title>/);
  assert.ok(!result.prompts.some((p) => p.includes("do not translate") || p.includes("Masters")));
});

// A page and subtitles in legacy encodings (as iconv wrote them): their words reach the model
// as they read, and the copies are UTF-8 that say so.
for (const [name, words, encoding] of [
  ["japanese-shift_jis.html", ["使い方", "日本語の説明書です。"], "Shift_JIS"],
  ["russian-windows-1251.srt", ["Съешь же ещё этих мягких французских булок,"], "windows-1251"],
]) {
  test(`${name}: read as ${encoding}, written as UTF-8`, async () => {
    const output = path.join(out, `en.${name}`);
    const result = await translate(name, "en", output, ENCODINGS);
    assert.equal(result.code, 0, result.stderr);
    for (const word of words) assert.ok(result.prompts.some((p) => p.includes(word)), word);
    assert.match(result.stdout + result.stderr, new RegExp(`read as ${encoding}, written as UTF-8`));
    const copy = new TextDecoder("utf-8", { fatal: true }).decode(fs.readFileSync(output));
    if (name.endsWith(".html")) assert.match(copy, /charset=utf-8"/);
    for (const word of words) assert.ok(!copy.includes(word), `${word} left in the copy`);
  });
}

test("bad pages and books: a clear error and nothing written", async () => {
  const dir = fs.mkdtempSync(path.join(out, "bad-"));
  const cases = [
    ["klingon.html", Buffer.from('<meta charset="x-mac-klingon"><p>Caf\xe9 au lait</p>', "latin1"),
      /declares the encoding x-mac-klingon, which this program cannot read/],
    ["broken.epub", Buffer.from("PK\x03\x04 this is no zip"), /epub/],
    ["empty.html", Buffer.from("<html><body><pre>only code</pre></body></html>"), /no translatable text/],
  ];
  for (const [name, content, message] of cases) {
    const input = path.join(dir, name);
    fs.writeFileSync(input, content);
    const output = path.join(dir, `out.${name}`);
    const result = await runProgram(CLI, ["translate", input, "--to", "de", "-o", output], {
      env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: "http://127.0.0.1:9" },
    });
    assert.notEqual(result.code, 0, name);
    assert.match(result.stderr, message, name);
    assert.ok(!fs.existsSync(output), `${name}: output written`);
  }
});
