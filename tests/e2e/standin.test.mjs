// The stand-in translation server, checked through the real CLI: its answers must be what the
// remote engine accepts, so that tests built on it (the PDF ones) fail only for their own
// reasons.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, runProgram } from "./helpers.mjs";
import { startStandin, translate } from "./standin_server.mjs";

const CLI = process.env.QUORVEL_CLI ?? path.join(ROOT, "build", "quorvel");

test("words take the target's script; numbers, tags and addresses stay", () => {
  const source = "The <g1>harbour</g1> opened on 12 May <x2/> at https://example.org for {name}.";
  assert.equal(translate(source, "ru"),
    "Тхе <g1>харбоур</g1> опенед он 12 Маы <x2/> ат https://example.org фор {name}.");
  assert.equal(translate(source, "ru", { dropTags: true }),
    "Тхе харбоур опенед он 12 Маы  ат https://example.org фор {name}.");
  assert.equal(translate("Harbour met", "de"), "Ruobrah tem");
  const scripts = { he: /\p{Script=Hebrew}/u, ar: /\p{Script=Arabic}/u, hi: /\p{Script=Devanagari}/u,
    th: /\p{Script=Thai}/u, ja: /\p{Script=Katakana}/u };
  for (const [target, script] of Object.entries(scripts)) {
    const answer = translate("harbour", target);
    assert.match(answer, script, target);
    assert.doesNotMatch(answer, /[a-z]/, target);
  }
});

test("the CLI translates a Markdown file through the stand-in, over both APIs", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-standin-"));
  const server = await startStandin();
  try {
    const input = path.join(dir, "notes.md");
    fs.writeFileSync(input, "# Harbour news\n\nThe **committee** met on Tuesday to discuss\nthe lighthouse budget.\n");
    for (const [api, suffix] of [["native", ""], ["openai", "/v1"]]) {
      const output = path.join(dir, `notes.${api}.ru.md`);
      const result = await runProgram(CLI, ["translate", input, "--to", "ru", "-o", output], {
        env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url + suffix },
      });
      assert.equal(result.code, 0, result.stderr);
      const text = fs.readFileSync(output, "utf8");
      assert.match(text, /^# Харбоур нешс$/m, api);
      assert.match(text, /\*\*цоммиттее\*\*/, api);
      assert.match(text, /лигхтхоусе/, api);
      assert.doesNotMatch(text, /committee|lighthouse/, api);
    }
    // The paragraph reached the server whole, in one prompt, with its tag.
    const texts = server.prompts().map((p) => p.text);
    assert.ok(texts.some((t) => /<g1>committee<\/g1> met on Tuesday to discuss\s+the lighthouse budget\./.test(t)),
      texts.join("\n"));
    assert.ok(server.prompts().every((p) => p.target === "ru"));
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("answers without tags, as small models give, still make a translated file", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-standin-"));
  const server = await startStandin({ dropTags: true });
  try {
    const input = path.join(dir, "notes.md");
    fs.writeFileSync(input, "The **committee** met on Tuesday.\n");
    const output = path.join(dir, "notes.ru.md");
    const result = await runProgram(CLI, ["translate", input, "--to", "ru", "-o", output], {
      env: { HOME: dir, TRANSLATE_MEMORY: "off", TRANSLATE_LLM_URL: server.url },
    });
    assert.equal(result.code, 0, result.stderr);
    assert.match(fs.readFileSync(output, "utf8"), /^Тхе .*цоммиттее.* мет он Туесдаы\.$/m);
    assert.ok(server.prompts().length >= 1);
  } finally {
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
