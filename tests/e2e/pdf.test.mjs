// PDF in, PDF out, through the real CLI and the stand-in translation server, on fixtures made
// by real tools (tests/fixtures/pdf/make.sh), each copy checked by real tools: qpdf's check,
// poppler's pdfinfo, pdfimages, pdffonts, pdftotext and pdftoppm.
import test, { after, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, runProgram } from "./helpers.mjs";
import { startStandin, transliterate } from "./standin_server.mjs";

const CLI = process.env.QUORVEL_CLI ?? path.join(ROOT, "build", "quorvel");
const FIXTURES = path.join(ROOT, "tests", "fixtures", "pdf");

// The CLI lists the file types it reads in its help; PDF is among them once it is supported.
function cliReadsPdf() {
  const help = spawnSync(CLI, ["translate", "--help"], { encoding: "utf8" });
  const files = /files \(([^)]*)\)/.exec(help.stdout ?? "");
  return files !== null && /\bpdf\b/.test(files[1]);
}
const pdfSupported = fs.existsSync(CLI) && cliReadsPdf();
const skip = !pdfSupported;

let server;
let dir;
before(async () => {
  server = await startStandin();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-pdf-"));
});
after(async () => {
  await server?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const tool = (program, args) =>
  execFileSync(program, args, { encoding: "utf8", maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "ignore"] });

function pageCount(file) {
  return Number(/^Pages:\s+(\d+)/m.exec(tool("pdfinfo", [file]))[1]);
}

// pdfimages -list: each image's page, size and colour (object numbers and encodings may change).
function imageRows(file) {
  return tool("pdfimages", ["-list", file]).trim().split("\n").slice(2)
    .map((row) => row.trim().split(/\s+/)).map((c) => [c[0], c[3], c[4], c[5]].join(" "));
}

// Link annotations in the uncompressed form qpdf writes (a damaged source is repaired first:
// qpdf then exits 3, with warnings).
function linkCount(file) {
  const qdf = spawnSync("qpdf", ["--qdf", "--object-streams=disable", file, "-"], { maxBuffer: 64 << 20 });
  assert.ok(qdf.status === 0 || qdf.status === 3, `qpdf --qdf ${file}: ${qdf.stderr}`);
  return (qdf.stdout.toString("latin1").match(/\/Subtype\s*\/Link\b/g) ?? []).length;
}

// pdffonts: each font's name and whether it is embedded. The type may hold spaces ("Type 1"),
// so the columns are counted from the right: emb sub uni, then the object number and generation.
function fontsEmbedded(file) {
  return tool("pdffonts", [file]).trim().split("\n").slice(2).map((row) => {
    const columns = row.trim().split(/\s+/);
    return { name: columns[0], embedded: columns.at(-5) === "yes" };
  });
}

// pdftotext -bbox-layout: per page, the boxes of its text blocks and of its words.
function layout(file) {
  const xhtml = tool("pdftotext", ["-bbox-layout", file, "-"]);
  const box = (tag) => Object.fromEntries(["xMin", "yMin", "xMax", "yMax"].map(
    (key) => [key, Number(new RegExp(`${key}="([\\d.]+)"`).exec(tag)[1])]));
  return xhtml.split("<page ").slice(1).map((page) => ({
    blocks: [...page.matchAll(/<block [^>]*>/g)].map((m) => box(m[0])),
    words: [...page.matchAll(/<word ([^>]*)>([^<]*)<\/word>/g)].map((m) => ({ ...box(m[1]), text: m[2] })),
  }));
}

// Every word of the copy stands inside one of the text blocks of the same source page.
function checkWordsInPlace(source, copy) {
  // Sideways a few points; up and down also the difference between the fonts' ascents and
  // descents (the target font's run taller than the source's at the same size).
  const MARGIN = 3;
  const inside = (word, block) => {
    const slack = Math.max(MARGIN, 0.3 * (word.yMax - word.yMin));
    return word.xMin >= block.xMin - MARGIN && word.xMax <= block.xMax + MARGIN &&
      word.yMin >= block.yMin - slack && word.yMax <= block.yMax + slack;
  };
  // Poppler may cut one line in two blocks where a heading's number stands apart from its
  // words: two blocks side by side on the same line count as one as well.
  const joined = (blocks) => {
    const out = [...blocks];
    for (const a of blocks) {
      for (const b of blocks) {
        const height = Math.min(a.yMax - a.yMin, b.yMax - b.yMin);
        const overlap = Math.min(a.yMax, b.yMax) - Math.max(a.yMin, b.yMin);
        if (a !== b && overlap > 0.5 * height && b.xMin > a.xMax && b.xMin - a.xMax < 3 * height) {
          out.push({ xMin: a.xMin, xMax: b.xMax, yMin: Math.min(a.yMin, b.yMin), yMax: Math.max(a.yMax, b.yMax) });
        }
      }
    }
    return out;
  };
  const sourcePages = layout(source).map((page) => ({ ...page, blocks: joined(page.blocks) }));
  layout(copy).forEach((page, index) => {
    const outside = page.words.filter((word) => !sourcePages[index].blocks.some((block) => inside(word, block)));
    assert.deepEqual(outside.map((w) => w.text), [], `${copy} page ${index + 1}: words outside the source's blocks`);
  });
}

const text = (file) => tool("pdftotext", ["-enc", "UTF-8", file, "-"]).normalize("NFKC");
const words = (value) => [...new Set(value.match(/[\p{L}\p{M}]{5,}/gu) ?? [])];

async function translateFile(input, target, extra = [], env = {}) {
  const output = path.join(dir, `${path.basename(input, ".pdf")}.${target}${extra.length ? ".bi" : ""}.pdf`);
  fs.rmSync(output, { force: true });
  const result = await runProgram(CLI, ["translate", input, "--to", target, "-o", output, "--force", ...extra], {
    env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url, ...env },
  });
  return { ...result, output };
}

// The checks every translated copy must pass against its source.
function checkCopy(source, copy, target) {
  assert.equal(spawnSync("qpdf", ["--check", copy]).status, 0, `qpdf --check ${copy}`);
  const pages = pageCount(source);
  assert.equal(pageCount(copy), pages);
  assert.deepEqual(imageRows(copy), imageRows(source), "images");
  assert.equal(linkCount(copy), linkCount(source), "link annotations");
  for (const font of fontsEmbedded(copy)) assert.ok(font.embedded, `font ${font.name} not embedded`);
  const prefix = path.join(dir, "render");
  execFileSync("pdftoppm", ["-r", "30", "-png", copy, prefix]);
  const rendered = fs.readdirSync(dir).filter((f) => f.startsWith("render") && f.endsWith(".png"));
  assert.equal(rendered.length, pages, "pages rendered");
  for (const f of rendered) fs.rmSync(path.join(dir, f));

  checkWordsInPlace(source, copy);
  const before = words(text(source));
  const after = text(copy);
  const afterWords = new Set(words(after));
  const kept = before.filter((w) => afterWords.has(w));
  assert.ok(kept.length <= before.length * 0.05, `original words left: ${kept.join(" ")}`);
  // Words a line break cut in two (hyphenated) come out whole, so not every word is found.
  const expected = before.map((w) => transliterate(w, target));
  const found = expected.filter((w) => after.includes(w.normalize("NFKC")));
  assert.ok(found.length >= expected.length * 0.7,
    `only ${found.length} of ${expected.length} translated words in ${copy}:\n${after}`);
  return after;
}

const translated = [
  ["writer.pdf", "ru"],
  ["article.pdf", "ru"],
  ["slides.pdf", "ru"],
  ["cyrillic.pdf", "en"],
  ["owner-password.pdf", "ru"],
  ["damaged-xref.pdf", "ru"],
];
for (const [name, target] of translated) {
  test(`${name} into ${target}: pages, images, links and fonts kept, text translated`, { skip }, async () => {
    const input = path.join(FIXTURES, name);
    const result = await translateFile(input, target);
    assert.equal(result.code, 0, result.stderr);
    checkCopy(input, result.output, target);
  });
}

test("Japanese into Russian: whole sentences reach the server, the copy reads Cyrillic", { skip }, async () => {
  const input = path.join(FIXTURES, "japanese.pdf");
  const sent = server.prompts().length;
  const result = await translateFile(input, "ru");
  assert.equal(result.code, 0, result.stderr);
  const prompts = server.prompts().slice(sent).map((p) => p.text);
  for (const sentence of [
    "港の委員会は火曜日に集まり、灯台の予算とフェリーの新しい時刻表について話し合い、秋の嵐の後の北側の桟橋の状態について管理人の報告を聞きました。",
    "ボランティアの人たちは冬が来る前に桟橋を塗り直し、委員会は町のお金と何週間もの時間を節約してくれたその仕事に全員一致で感謝しました。",
  ]) {
    assert.ok(prompts.some((p) => p.includes(sentence)), `not sent whole: ${sentence}\n${prompts.join("\n")}`);
  }
  assert.equal(spawnSync("qpdf", ["--check", result.output]).status, 0);
  const after = text(result.output);
  assert.match(after, /\p{Script=Cyrillic}{3}/u);
  assert.doesNotMatch(after, /[\p{Script=Han}\p{Script=Hiragana}]/u);
  for (const font of fontsEmbedded(result.output)) assert.ok(font.embedded, font.name);
});

test("lines are joined before translating: Cyrillic sentences and hyphenated words", { skip }, async () => {
  const sent = server.prompts().length;
  for (const name of ["cyrillic.pdf", "article.pdf"]) {
    const result = await translateFile(path.join(FIXTURES, name), "de");
    assert.equal(result.code, 0, result.stderr);
  }
  const prompts = server.prompts().slice(sent).map((p) => p.text.replace(/<\/?g\d+>|<x\d+\/>/g, ""));
  for (const whole of [
    "Комитет гавани собрался во вторник, чтобы обсудить бюджет маяка и новое расписание парома, а также выслушать доклад смотрителя о состоянии северного причала после осенних штормов.",
    "coordinated scheduling of specialized contractors reduce expenditure noticeably.",
  ]) {
    assert.ok(prompts.some((p) => p.replace(/\s+/g, " ").includes(whole)), `not sent whole: ${whole}`);
  }
});

// The fonts the project installs for these tests, alone: a machine with no others. The same
// copies must come out right there and with every font this machine has (the test set-up adds
// CJK fallback fonts, which a font matcher may pick for part of a line).
function projectFontsOnly() {
  const fonts = path.join(dir, "fonts");
  fs.mkdirSync(fonts, { recursive: true });
  const packages = ["fonts-dejavu-core", "fonts-lohit-deva", "fonts-tlwg-loma-ttf", "fonts-sawarabi-gothic"];
  for (const file of tool("dpkg", ["-L", ...packages]).split("\n").filter((f) => /\.(ttf|otf|ttc)$/.test(f))) {
    const link = path.join(fonts, path.basename(file));
    if (!fs.existsSync(link)) fs.symlinkSync(file, link);
  }
  const config = path.join(dir, "fonts.conf");
  fs.writeFileSync(config, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>${fonts}</dir>
  <cachedir>${path.join(dir, "font-cache")}</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
`);
  return { FONTCONFIG_FILE: config };
}

for (const fonts of ["every installed font", "only the project's fonts"]) {
  test(`targets in other scripts come out extractable and rendered, with ${fonts}`, { skip }, async () => {
    const env = fonts.startsWith("only") ? projectFontsOnly() : {};
    const input = path.join(FIXTURES, "writer.pdf");
    const scripts = { he: /\p{Script=Hebrew}/u, ar: /\p{Script=Arabic}/u, hi: /\p{Script=Devanagari}/u,
      th: /\p{Script=Thai}/u, ja: /\p{Script=Katakana}/u };
    for (const [target, script] of Object.entries(scripts)) {
      const result = await translateFile(input, target, [], env);
      assert.equal(result.code, 0, `${target}: ${result.stderr}`);
      const after = checkCopy(input, result.output, target);
      assert.match(after, script, target);
    }
  });
}

test("a bilingual copy has each original page followed by its translation", { skip }, async () => {
  for (const name of ["writer.pdf", "article.pdf"]) {
    const input = path.join(FIXTURES, name);
    const result = await translateFile(input, "ru", ["--bilingual"]);
    assert.equal(result.code, 0, result.stderr);
    assert.equal(spawnSync("qpdf", ["--check", result.output]).status, 0);
    assert.equal(pageCount(result.output), 2 * pageCount(input));
    const first = tool("pdftotext", ["-f", "1", "-l", "1", result.output, "-"]);
    const second = tool("pdftotext", ["-f", "2", "-l", "2", result.output, "-"]);
    assert.equal(first, tool("pdftotext", ["-f", "1", "-l", "1", input, "-"]));
    assert.match(second, /\p{Script=Cyrillic}{4}/u);
  }
});

test("files that cannot be translated fail clearly and leave nothing", { skip }, async () => {
  const cases = [
    ["scanned.pdf", /no text layer/i],
    ["user-password.pdf", /password/i],
    ["damaged-beyond.pdf", /damaged|repair|corrupt|broken|not a (valid )?PDF/i],
  ];
  for (const [name, message] of cases) {
    const result = await translateFile(path.join(FIXTURES, name), "ru");
    assert.notEqual(result.code, 0, name);
    assert.match(result.stderr, message, name);
    assert.ok(!fs.existsSync(result.output), `${name}: wrote ${result.output}`);
    assert.deepEqual(fs.readdirSync(dir).filter((f) => f.startsWith(path.basename(name, ".pdf"))), [], name);
  }
});

test("the fixtures are what their names say", () => {
  // The failure cases stay failures to the tools too, so a test of them means something.
  const check = (name) => spawnSync("qpdf", ["--check", path.join(FIXTURES, name)]).status;
  assert.equal(check("writer.pdf"), 0);
  assert.equal(check("damaged-xref.pdf"), 3, "repaired with warnings");
  assert.equal(check("damaged-beyond.pdf"), 2, "beyond repair");
  assert.equal(check("user-password.pdf"), 2, "needs its password");
  assert.equal(check("owner-password.pdf"), 0, "opens without one");
  assert.equal(text(path.join(FIXTURES, "scanned.pdf")).trim(), "");
  assert.equal(imageRows(path.join(FIXTURES, "scanned.pdf")).length, 1);
  assert.ok(pageCount(path.join(FIXTURES, "article.pdf")) >= 2);
  assert.equal(pageCount(path.join(FIXTURES, "slides.pdf")), 3);
  assert.ok(linkCount(path.join(FIXTURES, "writer.pdf")) >= 1);
});
