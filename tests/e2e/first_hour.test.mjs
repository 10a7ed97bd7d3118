// What a newcomer meets first, with the real programs: --version and --help, the messages
// for a model that is missing, not there or not a model, and the count of a document whose
// every paragraph was kept.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT, SERVER, runProgram } from "./helpers.mjs";

const CLI = process.env.QUORVEL_CLI ?? path.join(ROOT, "build", "quorvel");
const CONSTANT = path.join(ROOT, ".cache", "models", "constant.gguf");

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-first-"));
}

test("both programs say their version, engine build and usage", async () => {
  for (const [program, name] of [[CLI, "quorvel"], [SERVER, "quorvel-translate"]]) {
    for (const flag of ["--version", "-V"]) {
      const result = await runProgram(program, [flag]);
      assert.equal(result.code, 0, result.stderr);
      assert.match(result.stdout, new RegExp(`^${name} \\d+\\.\\d+\\.\\d+\\nengine llama\\.cpp \\S+ \\(ggml \\d+\\.\\d+\\.\\d+\\) in \\S+\\n$`));
    }
    const missing = await runProgram(program, ["--version"], { env: { TRANSLATE_LLM_DIR: "/nonexistent/engine" } });
    assert.equal(missing.code, 0);
    assert.match(missing.stdout, /\nengine not found: \/nonexistent\/engine has no libggml-base\.so\n$/);
    const help = await runProgram(program, ["--help"]);
    assert.equal(help.code, 0, help.stderr);
    assert.match(help.stdout, /Usage: /);
  }
  // A stray argument from a host's configuration is named and ignored: the server still answers.
  const initialize = { jsonrpc: "2.0", id: 1, method: "initialize",
    params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "t", version: "1" } } };
  const wrong = await runProgram(SERVER, ["--port", "8080"], { input: JSON.stringify(initialize) + "\n" });
  assert.equal(wrong.code, 0);
  assert.match(wrong.stderr, /quorvel-translate takes no arguments but --version or --help; ignoring --port/);
  assert.equal(JSON.parse(wrong.stdout.split("\n")[0]).id, 1);
});

test("a missing, absent or unusable model is named with what fixes it", async () => {
  const dir = tempDir();
  try {
    const input = path.join(dir, "a.txt");
    fs.writeFileSync(input, "Hello world, how are you today?\n");
    const notes = path.join(dir, "notes.gguf");
    fs.writeFileSync(notes, "just some text\n");
    const absent = path.join(dir, "absent.gguf");
    const cases = [
      [{}, "no translation model is installed. Run `quorvel model pull` to get one, or set " +
        "TRANSLATE_LLM_MODEL to a GGUF model file (or TRANSLATE_LLM_URL to a llama.cpp server), then retry."],
      [{ TRANSLATE_LLM_MODEL: absent }, `model file not found: ${absent}. Check TRANSLATE_LLM_MODEL, or unset it and run \`quorvel model pull\`.`],
      [{ TRANSLATE_LLM_MODEL: notes }, `${notes} is not a GGUF model file. Point TRANSLATE_LLM_MODEL at a .gguf model, or unset it and run \`quorvel model pull\`.`],
    ];
    for (const [env, message] of cases) {
      const result = await runProgram(CLI, ["translate", input, "--to", "fr"],
        { env: { HOME: dir, TRANSLATE_MEMORY: "off", ...env } });
      assert.equal(result.code, 1, JSON.stringify(env));
      assert.ok(result.stderr.includes(message), result.stderr);
      assert.ok(!fs.existsSync(path.join(dir, "a.fr.txt")));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("a document whose every paragraph was kept says none was translated", async () => {
  const dir = tempDir();
  try {
    const input = path.join(dir, "mail.txt");
    // The constant model answers without the placeholders: no answer can be used.
    fs.writeFileSync(input, "Dear {name}, your order {order} has shipped.\n\nCall {phone} if {name} is away.\n");
    const result = await runProgram(CLI, ["translate", input, "--to", "fr"],
      { env: { HOME: dir, TRANSLATE_MEMORY: "off", AMBREL_THREADS: "1", TRANSLATE_LLM_MODEL: CONSTANT } });
    assert.equal(result.code, 0, result.stderr);
    assert.match(result.stdout, new RegExp(`^Translated 0 of 2 paragraphs to French.*\\. Wrote:\\n${path.join(dir, "mail.fr.txt")}\\n` +
      "Note: 2 paragraph\\(s\\) were kept in the original language because a reliable translation could not be produced\\.\\n$"));
    assert.equal(fs.readFileSync(path.join(dir, "mail.fr.txt"), "utf8"), fs.readFileSync(input, "utf8"));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
