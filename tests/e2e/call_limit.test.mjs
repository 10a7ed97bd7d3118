// A host that never extends its time-out on progress still gets a long document: past
// TRANSLATE_CALL_SECONDS the call is answered with where the work stands, the work goes on,
// and the same call made again collects the result. The tiny random model on one thread
// makes a few hundred paragraphs take long enough.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { connect, resultText, ROOT } from "./helpers.mjs";

const MODEL = path.join(ROOT, ".cache", "models", "tiny.gguf");
const ENV = { TRANSLATE_LLM_MODEL: MODEL, AMBREL_THREADS: "1" };

function writeDocument(dir, count) {
  const file = path.join(dir, "long.txt");
  const paragraphs = Array.from({ length: count }, (_, i) =>
    `Paragraph ${i}: the committee met on day ${i} to discuss item ${i * 7} of the agenda.`);
  fs.writeFileSync(file, paragraphs.join("\n\n") + "\n");
  return file;
}

test("a client with a short fixed time-out gets a long document by calling again", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-limit-"));
  try {
    const input = writeDocument(dir, 300);
    const whole = path.join(dir, "whole.txt");
    const collected = path.join(dir, "collected.txt");
    {
      const { client } = await connect({ ...ENV, TRANSLATE_CALL_SECONDS: "0" });
      try {
        const result = await client.callTool(
          { name: "translate_file", arguments: { path: input, to: "fr", output_path: whole } },
          undefined, { timeout: 120000 });
        assert.equal(result.isError, false, resultText(result));
      } finally {
        await client.close();
      }
    }

    const { client, stderr } = await connect({ ...ENV, TRANSLATE_CALL_SECONDS: "3" });
    try {
      const answers = [];
      for (;;) {
        const started = Date.now();
        // The client's own limit: never reset by progress.
        const result = await client.callTool(
          { name: "translate_file", arguments: { path: input, to: "fr", output_path: collected } },
          undefined, { timeout: 6000 });
        const ms = Date.now() - started;
        const text = resultText(result);
        answers.push({ ms, text });
        assert.equal(result.isError, false, text);
        assert.ok(ms < 4500, `an answer took ${ms} ms`);
        if (!text.startsWith("Still translating")) break;
        assert.match(text,
          /^Still translating long\.txt into French: \d+ of 300 paragraphs done \(\d+%\), (time left not yet known|less than a minute left|about \d+ min left)\. The translation goes on in the background\. Call translate_file again with the same arguments to collect the result\.$/);
        assert.ok(!fs.existsSync(collected), "the output came before the result");
        assert.ok(answers.length < 60, JSON.stringify(answers));
      }
      assert.ok(answers.length >= 2, `one call did it all: ${JSON.stringify(answers)}`);
      assert.equal(answers.at(-1).text, `Translated 300 paragraphs to French. Wrote:\n${collected}`);
      const counts = answers.slice(0, -1).map((a) => Number(/: (\d+) of/.exec(a.text)[1]));
      for (let i = 1; i < counts.length; i++) assert.ok(counts[i] >= counts[i - 1], JSON.stringify(counts));
      assert.equal(fs.readFileSync(collected, "utf8"), fs.readFileSync(whole, "utf8"));
      assert.deepEqual(fs.readdirSync(dir).sort(), ["collected.txt", "long.txt", "whole.txt"]);
      assert.doesNotMatch(stderr(), /TRANSLATE_CALL_SECONDS/);
    } finally {
      await client.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
