// A host that never extends its time-out on progress still gets a long document: past
// TRANSLATE_CALL_SECONDS the call is answered with where the work stands, the work goes on,
// and the same call made again collects the result. The tiny random model on one thread
// makes a few hundred paragraphs take long enough.
import test, { before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { connect, LONG_CALL_MS, resultText, ROOT, SERVER } from "./helpers.mjs";

const MODEL = path.join(ROOT, ".cache", "models", "tiny.gguf");
const COUNT = 160;
const ENV = { TRANSLATE_LLM_MODEL: MODEL, AMBREL_THREADS: "1" };
const STATUS = new RegExp(`^Still translating long\\.txt into French: (\\d+) of ${COUNT} paragraphs done \\(\\d+%\\), ` +
  "(time left not yet known|less than a minute left|about \\d+ min left)\\. The translation goes on in the " +
  "background\\. Call translate_file again with the same arguments to collect the result\\.$");

let dir;
let input;
let expected;  // the output of one uninterrupted call

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-limit-"));
  input = path.join(dir, "long.txt");
  const paragraphs = Array.from({ length: COUNT }, (_, i) =>
    `Paragraph ${i}: the committee met on day ${i} to discuss item ${i * 7} of the agenda.`);
  fs.writeFileSync(input, paragraphs.join("\n\n") + "\n");
  const whole = path.join(dir, "whole.txt");
  const { client } = await connect({ ...ENV, TRANSLATE_CALL_SECONDS: "0" });
  try {
    const result = await client.callTool(
      { name: "translate_file", arguments: { path: input, to: "fr", output_path: whole } },
      undefined, { timeout: LONG_CALL_MS });
    assert.equal(result.isError, false, resultText(result));
  } finally {
    await client.close();
  }
  expected = fs.readFileSync(whole, "utf8");
  fs.rmSync(whole);
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

test("a client with a short fixed time-out gets a long document by calling again", async (t) => {
  const output = path.join(dir, "collected.txt");
  const { client, stderr } = await connect({ ...ENV, TRANSLATE_CALL_SECONDS: "2" });
  try {
    // As a host does: with the tools listed, the client checks every answer's structured
    // content against the output schema, and refuses an answer that lacks it.
    await client.listTools();
    const answers = [];
    for (;;) {
      const started = Date.now();
      // The client's own limit, never reset by progress.
      const result = await client.callTool(
        { name: "translate_file", arguments: { path: input, to: "fr", output_path: output } },
        undefined, { timeout: 5000 });
      const ms = Date.now() - started;
      const text = resultText(result);
      answers.push({ ms, text });
      assert.equal(result.isError, false, text);
      // Before the client gives up (its 5 s above), whatever the load: the answer is due at 2 s.
      assert.ok(ms < 4500, `an answer took ${ms} ms`);
      if (!text.startsWith("Still translating")) {
        assert.equal(result.structuredContent.status, "done");
        break;
      }
      assert.match(text, STATUS);
      assert.equal(result.structuredContent.done, Number(STATUS.exec(text)[1]));
      assert.equal(result.structuredContent.paragraphs, COUNT);
      assert.ok(!fs.existsSync(output), "the output came before the result");
      assert.ok(answers.length < 60, JSON.stringify(answers));
    }
    t.diagnostic(`answers after ${answers.map((a) => `${a.ms} ms`).join(", ")}`);
    assert.ok(answers.length >= 2, `one call did it all: ${JSON.stringify(answers)}`);
    assert.equal(answers.at(-1).text, `Translated ${COUNT} paragraphs to French. Wrote:\n${output}`);
    const counts = answers.slice(0, -1).map((a) => Number(STATUS.exec(a.text)[1]));
    for (let i = 1; i < counts.length; i++) assert.ok(counts[i] >= counts[i - 1], JSON.stringify(counts));
    assert.equal(fs.readFileSync(output, "utf8"), expected);
    assert.doesNotMatch(stderr(), /TRANSLATE_CALL_SECONDS/);
  } finally {
    await client.close();
    fs.rmSync(path.join(dir, "collected.txt"), { force: true });
  }
});

test("closing the input during work in the background stops it, writes nothing, and the next call resumes", async () => {
  const cache = path.join(dir, "cache");
  const output = path.join(dir, "resumed.txt");
  const args = { path: input, to: "fr", output_path: output };
  const child = spawn(SERVER, [], {
    env: { PATH: process.env.PATH, ...ENV, XDG_CACHE_HOME: cache, TRANSLATE_CALL_SECONDS: "2" },
    stdio: ["pipe", "pipe", "ignore"],
  });
  const exit = new Promise((resolve) => child.on("close", (code, signal) => resolve({ code, signal })));
  let stdout = "";
  let lines = [];
  let waiting = null;  // resolves with the next reply line
  child.stdout.on("data", (chunk) => {
    stdout += chunk;
    const complete = stdout.split("\n").slice(0, -1);
    if (complete.length > lines.length) {
      lines = complete;
      waiting?.(JSON.parse(lines.at(-1)));
    }
  });
  const call = (id) => {
    const reply = new Promise((resolve) => (waiting = resolve));
    child.stdin.write(JSON.stringify({
      jsonrpc: "2.0", id, method: "tools/call", params: { name: "translate_file", arguments: args },
    }) + "\n");
    return reply;
  };
  // Calls again until some paragraphs are surely finished, whatever the machine's load: the
  // count also holds the parts of the paragraphs still in the model (up to 32 at once, the
  // engine's default), so past 40 at least 8 are finished and in the memory.
  let done = 0;
  let id = 0;
  while (done < 40) {
    id += 1;
    const text = (await call(id)).result.content[0].text;
    done = Number(STATUS.exec(text)?.[1]);
    assert.ok(done >= 0 && done < COUNT, text);
    assert.ok(id < 60, text);
  }
  const start = Date.now();
  child.stdin.end();
  assert.deepEqual(await exit, { code: 0, signal: null });
  // Hosts send SIGTERM a few seconds after closing the input; ending this far past it is a hang.
  const quitMs = Date.now() - start;
  assert.ok(quitMs < 10000, `the server took ${quitMs} ms to end`);
  assert.equal(stdout.trim().split("\n").length, id, stdout);
  assert.deepEqual(fs.readdirSync(dir).sort(), ["cache", "long.txt"]);

  const { client } = await connect({ ...ENV, XDG_CACHE_HOME: cache, TRANSLATE_CALL_SECONDS: "0", TRANSLATE_MEMORY: "" });
  try {
    const result = await client.callTool({ name: "translate_file", arguments: args }, undefined, {
      timeout: LONG_CALL_MS,
    });
    assert.equal(result.isError, false, resultText(result));
    // The paragraphs finished before the input closed come back from the memory. (The status's
    // count also holds the parts of paragraphs still being written, so it may be larger.)
    assert.ok(result.structuredContent.remembered > 0, JSON.stringify(result.structuredContent));
    assert.equal(fs.readFileSync(output, "utf8"), expected);
  } finally {
    await client.close();
  }
});
