// Gettext catalogues and styled subtitles through the CLI and the stand-in translation
// server, from files made by the tools that make them (xgettext and msginit, ffmpeg), with
// each copy checked by the tool that reads it (msgfmt -c, ffmpeg).
import test from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, runProgram } from "./helpers.mjs";
import { startStandin, translate as standin } from "./standin_server.mjs";

const CLI = process.env.QUORVEL_CLI ?? path.join(ROOT, "build", "quorvel");

const C_SOURCE = `#include <libintl.h>
#include <stdio.h>
#define _(s) gettext(s)
int main(int argc, char **argv) {
  printf(_("Hello, %s!\\n"), argv[0]);
  printf(ngettext("%d file was removed", "%d files were removed", argc), argc);
  printf(_("Copy %1$s to %2$s"), "a", "b");
  /* TRANSLATORS: a menu entry */
  printf(pgettext("menu", "Open"));
  printf(_("A long line that\\n"
           "spans two lines with a \\"quote\\" and a tab\\t."));
  return 0;
}
`;
const PY_SOURCE = `from gettext import gettext as _, ngettext
print(_("Welcome, %(name)s") % {"name": "x"})
print(_("Saved {count} items").format(count=3))
print(ngettext("One apple", "{n} apples", 2).format(n=2))
`;

function run(program, args, options = {}) {
  return execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], ...options });
}

// The catalogue template of the two sources, made by xgettext.
function makeTemplate(dir) {
  fs.writeFileSync(path.join(dir, "hello.c"), C_SOURCE);
  fs.writeFileSync(path.join(dir, "app.py"), PY_SOURCE);
  run("xgettext", ["-k_", "-kpgettext:1c,2", "--add-comments=TRANSLATORS", "-o", "c.pot", "hello.c"], { cwd: dir });
  run("xgettext", ["-L", "Python", "-o", "py.pot", "app.py"], { cwd: dir });
  run("msgcat", ["c.pot", "py.pot", "-o", "messages.pot"], { cwd: dir });
  return path.join(dir, "messages.pot");
}

async function translate(server, dir, args) {
  const result = await runProgram(CLI, ["translate", ...args], {
    env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url },
  });
  assert.equal(result.code, 0, result.stderr);
  return result;
}

// Each entry as translate-toolkit reads it back: msgid, context, fuzziness, msgstr and the
// plural forms.
function entries(file) {
  const json = run("/usr/bin/python3", ["-c", `
import sys, json
from translate.storage import factory
print(json.dumps([{"id": str(u.source), "ctx": u.getcontext(), "fuzzy": u.isfuzzy(),
  "str": str(u.target), "plural": [str(s) for s in u.target.strings] if u.hasplural() else []}
  for u in factory.getobject(sys.argv[1]).units]))
`, file]);
  return JSON.parse(json);
}

test("PO: a template from xgettext comes back a catalogue msgfmt -c accepts, placeholders pinned", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-po-"));
  const server = await startStandin();
  try {
    const template = makeTemplate(dir);
    await translate(server, dir, [template, "--to", "ru"]);
    const output = path.join(dir, "messages.ru.po");
    run("msgfmt", ["-c", "-o", "/dev/null", output]);
    const text = fs.readFileSync(output, "utf8");
    assert.match(text, /"Language: ru\\n"/);
    assert.match(text, /"Plural-Forms: nplurals=3; plural=\(n%10==1/);
    assert.match(text, /#\. TRANSLATORS: a menu entry\n#: hello\.c:9\n#, fuzzy, c-format\nmsgctxt "menu"\nmsgid "Open"\nmsgstr "[^A-Za-z"]+"\n/);
    const byId = Object.fromEntries(entries(output).map((e) => [e.id, e]));
    assert.match(byId["Hello, %s!\n"].str, /^[^A-Za-z]+, %s!\n$/);
    assert.match(byId["Copy %1$s to %2$s"].str, /^[^A-Za-z]+ %1\$s [^A-Za-z]+ %2\$s$/);
    assert.match(byId["Welcome, %(name)s"].str, /^[^A-Za-z]+, %\(name\)s$/);
    assert.match(byId["Saved {count} items"].str, /^[^A-Za-z]+ \{count\} [^A-Za-z]+$/);
    assert.equal(byId["%d file was removed"].plural.length, 3);
    for (const form of byId["%d file was removed"].plural) assert.match(form, /^%d [^A-Za-z]+$/);
    assert.match(byId["A long line that\nspans two lines with a \"quote\" and a tab\t."].str, /\n.*"[^A-Za-z]+".*\t\.$/);
    for (const entry of Object.values(byId)) {
      if (entry.id !== "") assert.ok(entry.fuzzy, entry.id);
    }
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("PO: msginit's catalogue keeps its translations; placeholders survive a model that drops tags", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-po-"));
  const server = await startStandin({ dropTags: true });
  try {
    const template = makeTemplate(dir);
    const catalogue = path.join(dir, "de.po");
    run("msginit", ["-i", template, "-l", "de_DE.UTF-8", "--no-translator", "-o", catalogue], { cwd: dir });
    const before = fs.readFileSync(catalogue, "utf8").replace('msgid "Open"\nmsgstr ""', 'msgid "Open"\nmsgstr "Öffnen"');
    fs.writeFileSync(catalogue, before);
    const output = path.join(dir, "out.po");
    const result = await translate(server, dir, [catalogue, "--to", "de", "-o", output]);
    run("msgfmt", ["-c", "-o", "/dev/null", output]);
    const byId = Object.fromEntries(entries(output).map((e) => [e.id, e]));
    assert.equal(byId.Open.str, "Öffnen");
    assert.ok(!byId.Open.fuzzy);
    assert.ok(!server.prompts().some((p) => p.text.includes("Open")));
    // The stand-in drops every tag: the pipeline's ladder still puts each placeholder back.
    assert.equal(byId["Copy %1$s to %2$s"].str, "Ypoc %1$s ot %2$s");
    assert.ok(byId["Copy %1$s to %2$s"].fuzzy);
    assert.doesNotMatch(result.stdout + result.stderr, /PO entr/);
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("PO: a catalogue keeps its team's plural rules, and one in another language is translated whole", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-po-"));
  const server = await startStandin();
  try {
    const template = makeTemplate(dir);
    // Ukrainian with a four-form rule whose form for n == 1 is the last, and translations
    // that follow it: new plural entries must get four forms, the singular in the last.
    const rule = "nplurals=4; plural=n==1 ? 3 : n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;";
    const uk = path.join(dir, "uk.po");
    run("msginit", ["-i", template, "-l", "uk_UA.UTF-8", "--no-translator", "-o", uk], { cwd: dir });
    fs.writeFileSync(uk, fs.readFileSync(uk, "utf8")
      .replace(/"Plural-Forms: [^"]*"/, `"Plural-Forms: ${rule}\\n"`)
      .replace(/(msgid_plural "%d files were removed"\n)msgstr\[0\] ""\nmsgstr\[1\] ""\nmsgstr\[2\] ""/,
        '$1msgstr[0] "%d a"\nmsgstr[1] "%d b"\nmsgstr[2] "%d c"\nmsgstr[3] "%d d"'));
    const ukCopy = path.join(dir, "uk.out.po");
    await translate(server, dir, [uk, "--to", "uk", "-o", ukCopy]);
    run("msgfmt", ["-c", "-o", "/dev/null", ukCopy]);
    const ukText = fs.readFileSync(ukCopy, "utf8");
    assert.ok(ukText.includes(`"Plural-Forms: ${rule}\\n"`), ukText);
    const ukById = Object.fromEntries(entries(ukCopy).map((e) => [e.id, e]));
    assert.deepEqual(ukById["%d file was removed"].plural, ["%d a", "%d b", "%d c", "%d d"]);
    const apples = ukById["One apple"].plural;
    assert.equal(apples.length, 4);
    assert.equal(apples[3], standin("One apple", "uk"));
    for (const form of apples.slice(0, 3)) assert.equal(form, standin("{n} apples", "uk"));

    // French translations are no help to a Russian catalogue: every entry is sent again, and
    // none of them is left in the copy.
    const fr = path.join(dir, "fr.po");
    run("msginit", ["-i", template, "-l", "fr_FR.UTF-8", "--no-translator", "-o", fr], { cwd: dir });
    fs.writeFileSync(fr, fs.readFileSync(fr, "utf8")
      .replace('msgid "Open"\nmsgstr ""', 'msgid "Open"\nmsgstr "Ouvrir"')
      .replace(/(msgid_plural "%d files were removed"\n)msgstr\[0\] ""\nmsgstr\[1\] ""/,
        '$1msgstr[0] "%d fichier supprimé"\nmsgstr[1] "%d fichiers supprimés"'));
    const ruCopy = path.join(dir, "ru.po");
    const result = await translate(server, dir, [fr, "--to", "ru", "-o", ruCopy]);
    assert.match(result.stdout + result.stderr, /Language is fr, not ru: its 2 translations were not kept/);
    run("msgfmt", ["-c", "-o", "/dev/null", ruCopy]);
    const ruText = fs.readFileSync(ruCopy, "utf8");
    assert.match(ruText, /"Language: ru\\n"/);
    assert.doesNotMatch(ruText, /Ouvrir|fichier/);
    const ruById = Object.fromEntries(entries(ruCopy).map((e) => [e.id, e]));
    assert.equal(ruById.Open.str, standin("Open", "ru"));
    assert.ok(ruById.Open.fuzzy);
    const removed = (text) => standin(text.replace("%d", "<x1/>"), "ru").replace("<x1/>", "%d");
    assert.deepEqual(ruById["%d file was removed"].plural,
      [removed("%d file was removed"), removed("%d files were removed"), removed("%d files were removed")]);
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("ASS: ffmpeg's script with override tags: dialogue text translated, every other byte kept, ffmpeg reads it", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-ass-"));
  const server = await startStandin();
  try {
    const srt = path.join(dir, "in.srt");
    fs.writeFileSync(srt, [
      "1", "00:00:01,000 --> 00:00:03,500", "The harbour is quiet tonight.", "",
      "2", "00:00:04,000 --> 00:00:06,000", "Boats wait, patient and still.", "Second line here.", "",
      "3", "00:00:07,000 --> 00:00:09,000", "<i>Someone is singing.</i>", "",
    ].join("\n"));
    const input = path.join(dir, "in.ass");
    run("ffmpeg", ["-loglevel", "error", "-y", "-i", srt, input]);
    const source = fs.readFileSync(input, "utf8")
      .replace("0,,The harbour is quiet", "0,,{\\pos(192,50)}The harbour is {\\b1}quiet{\\b0}")
      .replace("[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n",
        "$&Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,A note for the editor\r\n");
    fs.writeFileSync(input, source);
    const output = path.join(dir, "out.ass");
    await translate(server, dir, [input, "--to", "ru", "-o", output]);
    const lines = fs.readFileSync(output, "utf8").split("\r\n");
    const sourceLines = source.split("\r\n");
    assert.equal(lines.length, sourceLines.length);
    const dialogue = [];
    lines.forEach((line, i) => {
      if (!line.startsWith("Dialogue:")) return assert.equal(line, sourceLines[i]);
      const head = sourceLines[i].split(",").slice(0, 9).join(",");
      assert.ok(line.startsWith(head + ","), line);
      dialogue.push(line.slice(head.length + 1));
    });
    assert.match(dialogue[0], /^\{\\pos\(192,50\)\}[^A-Za-z]+ \{\\b1\}[^A-Za-z]+\{\\b0\} [^A-Za-z]+\.$/);
    assert.match(dialogue[1], /^[^A-Za-z]+, [^A-Za-z]+\.\\N[^A-Za-z]+\.$/);
    assert.match(dialogue[2], /^\{\\i1\}[^A-Za-z]+\.\{\\i0\}$/);
    const back = path.join(dir, "back.srt");
    run("ffmpeg", ["-loglevel", "error", "-y", "-i", output, back]);
    const cues = fs.readFileSync(back, "utf8").trim().split(/\r?\n\r?\n/);
    assert.equal(cues.length, 3);
    assert.equal(cues[1].split(/\r?\n/)[1], "00:00:04,000 --> 00:00:06,000");
    assert.doesNotMatch(cues.join("\n"), /harbour|Boats|singing/);
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("PO and ASS: a broken file is refused with its line, and nothing is written", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-bad-"));
  const server = await startStandin();
  try {
    const cases = [
      ["bad.po", 'msgid "a"\nmsgstr ""\n\nmsgid "b\nmsgstr ""\n', /line 4: not a well-formed quoted string/],
      ["bad.ass", "[Script Info]\n\n[Events]\nDialogue: 0,0:00:01.00\n", /line 4: a Dialogue line with fewer/],
    ];
    for (const [name, content, message] of cases) {
      fs.writeFileSync(path.join(dir, name), content);
      const output = path.join(dir, `out-${name}`);
      const result = await runProgram(CLI, ["translate", path.join(dir, name), "--to", "de", "-o", output], {
        env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url },
      });
      assert.notEqual(result.code, 0);
      assert.match(result.stderr, message);
      assert.ok(!fs.existsSync(output));
    }
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
