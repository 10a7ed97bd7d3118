// Starting llama.cpp's llama-server (built from the fetched source by
// scripts/build-llama-server.sh) on 127.0.0.1 for the remote-engine tests.
import { execFileSync, spawn } from "node:child_process";
import path from "node:path";
import { ROOT } from "./helpers.mjs";

export const CONSTANT_MODEL = path.join(ROOT, ".cache", "models", "constant.gguf");

/// The llama-server binary; builds it first when it is not there yet (minutes).
export function llamaServerBinary() {
  return execFileSync("bash", [path.join(ROOT, "scripts", "build-llama-server.sh"), "--quick"], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "inherit"],
  }).trim();
}

/// Starts llama-server with the constant-answer model on a port the system picks (port 0: no
/// other test can take it between choosing and binding) and waits until it answers /health.
/// `log()` is its standard error so far; `tasks()` counts the prompts it started.
export async function startLlamaServer({ slots = 2, alias = "translategemma-constant-test" } = {}) {
  const binary = llamaServerBinary();
  const child = spawn(binary, ["-m", CONSTANT_MODEL, "--host", "127.0.0.1", "--port", "0",
    "-np", String(slots), "-c", String(2048 * slots), "-t", "1", "--alias", alias], {
    env: { PATH: process.env.PATH, LD_LIBRARY_PATH: path.dirname(binary) },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  let url = null;
  for (let waited = 0; ; waited += 100) {
    if (child.exitCode !== null) throw new Error(`llama-server ended: ${log}`);
    if (waited > 60000) throw new Error(`llama-server did not start: ${log}`);
    url ??= log.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1] ?? null;
    if (url) try {
      const reply = await fetch(`${url}/health`);
      if (reply.ok) break;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url,
    child,
    log: () => log,
    tasks: () => (log.match(/processing task/g) ?? []).length,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.on("exit", resolve);
      child.kill("SIGKILL");
    }),
  };
}
