// The Debian package and the MCP bundle, checked with the tools their users' systems use:
// dpkg-deb and lintian for the package, the official bundle tool for the bundle, and the
// programs run from what was unpacked. Nothing is installed system-wide here: the package is
// unpacked into a temporary root (and installed and removed there by dpkg with its own
// database).
//
// Installing it for real changes the machine, so that test runs only when asked, as root on a
// machine that may change (a container or a throwaway VM):
//   (cd tests/e2e && QUORVEL_SYSTEM_INSTALL=1 node --test packages.test.mjs)
import test, { after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ROOT } from "./helpers.mjs";

const BUILD = path.join(ROOT, "build");
const MODEL = path.join(ROOT, ".cache", "models", "constant.gguf");
const VERSION = fs.readFileSync(path.join(ROOT, "CMakeLists.txt"), "utf8").match(/project\(\S+ VERSION (\S+)/)[1];
const ARCH = execFileSync("dpkg", ["--print-architecture"], { encoding: "utf8" }).trim();
const MCPB = path.join(ROOT, "tests", "e2e", "node_modules", ".bin", "mcpb");

function tempDir(t, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `quorvel-${name}-`));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The package, made once for the tests of this file (cpack takes a while).
let deb;
let debDir;
after(() => debDir && fs.rmSync(debDir, { recursive: true, force: true }));
function buildDeb() {
  if (deb) return deb;
  const out = (debDir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-deb-")));
  execFileSync("cpack", ["-G", "DEB", "-B", out], { cwd: BUILD, stdio: "ignore" });
  deb = path.join(out, `quorvel-translate_${VERSION}_${ARCH}.deb`);
  assert.ok(fs.existsSync(deb), `${fs.readdirSync(out)}`);
  return deb;
}

// The tool names the server at `command` lists, and the text of a translate_text call.
async function listAndTranslate(command, env) {
  const transport = new StdioClientTransport({
    command,
    args: [],
    env: { PATH: process.env.PATH, HOME: os.tmpdir(), TRANSLATE_MEMORY: "off", AMBREL_THREADS: "1", ...env },
    stderr: "pipe",
  });
  let stderr = "";
  transport.stderr?.on("data", (chunk) => (stderr += chunk));
  const client = new Client({ name: "packages-test", version: "1.0.0" });
  await client.connect(transport);
  try {
    const { tools } = await client.listTools();
    const result = await client.callTool({ name: "translate_text", arguments: { text: "Hello world, how are you?", to: "fr" } });
    return { tools, text: result.content.map((item) => item.text).join(""), stderr };
  } finally {
    await client.close();
  }
}

// The CLI at `cli` translates with the engine in `engine`, and says so.
function translatesWithEngineIn(cli, engine) {
  const run = spawnSync(cli, ["text", "--to", "fr", "Hello world, how are you?"], {
    env: { PATH: process.env.PATH, HOME: os.tmpdir(), TRANSLATE_LLM_MODEL: MODEL, TRANSLATE_MEMORY: "off", AMBREL_THREADS: "1" },
    encoding: "utf8",
  });
  assert.equal(run.stderr.split(" model ")[0], `[corvane] engine ${engine}`, run.stderr);
  assert.equal(run.stdout, "Bonjour le monde.\n");
}

function field(info, name) {
  return info.match(new RegExp(`^ ${name}: (.*)$`, "m"))?.[1];
}

test("the .deb: its fields and files, lintian without errors or warnings, and the programs it unpacks run", async (t) => {
  const deb = buildDeb();

  const info = execFileSync("dpkg-deb", ["-I", deb], { encoding: "utf8" });
  assert.equal(field(info, "Package"), "quorvel-translate");
  assert.equal(field(info, "Version"), VERSION);
  assert.equal(field(info, "Architecture"), ARCH);
  // What dpkg-shlibdeps found the programs and the engine to link, with versions.
  const depends = field(info, "Depends").split(", ").map((d) => d.split(" ")[0]);
  for (const library of ["libc6", "libstdc++6", "libgcc-s1", "libcurl4", "libsqlite3-0", "libzip4", "libqpdf29", "libharfbuzz0b"]) {
    assert.ok(depends.includes(library), `${library} missing from ${depends}`);
  }
  assert.match(field(info, "Depends"), /libc6 \(>= [\d.]+\)/);

  const listing = execFileSync("dpkg-deb", ["-c", deb], { encoding: "utf8" })
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [mode, owner] = line.split(/\s+/);
      return { mode, owner, path: line.slice(line.indexOf("./")).split(" -> ")[0] };
    });
  const paths = listing.map((entry) => entry.path);
  for (const file of [
    "./usr/bin/quorvel-translate",
    "./usr/bin/quorvel",
    "./usr/lib/quorvel-translate/engine/libllama.so",
    "./usr/lib/quorvel-translate/engine/libggml-base.so",
    "./usr/lib/quorvel-translate/engine/libggml-cpu-x64.so",
    "./usr/share/man/man1/quorvel-translate.1.gz",
    "./usr/share/man/man1/quorvel.1.gz",
    "./usr/share/doc/quorvel-translate/copyright",
    "./usr/share/doc/quorvel-translate/changelog.gz",
  ]) {
    assert.ok(paths.includes(file), `${file} not in the package`);
  }
  assert.deepEqual(paths.filter((p) => !p.startsWith("./usr/")), []);
  assert.deepEqual(listing.filter((e) => e.owner !== "root/root"), []);
  for (const program of ["./usr/bin/quorvel-translate", "./usr/bin/quorvel"]) {
    assert.equal(listing.find((e) => e.path === program).mode, "-rwxr-xr-x");
  }

  // Nothing to run at install or removal: the engine's folder needs no ldconfig.
  assert.doesNotMatch(info, /postinst|postrm|preinst|prerm/);

  const lintian = spawnSync("lintian", ["--fail-on", "error,warning", deb], { encoding: "utf8" });
  assert.equal(lintian.status, 0, lintian.stdout + lintian.stderr);
  assert.doesNotMatch(lintian.stdout, /^[EW]: /m);

  const root = tempDir(t, "deb-root");
  execFileSync("dpkg-deb", ["-x", deb, root]);
  const usr = path.join(root, "usr");
  const server = await listAndTranslate(path.join(usr, "bin", "quorvel-translate"), { TRANSLATE_LLM_MODEL: MODEL });
  assert.deepEqual(server.tools.map((tool) => tool.name).sort(), ["translate_file", "translate_text"]);
  assert.equal(server.text, "Bonjour le monde.");
  assert.match(server.stderr, new RegExp(`engine ${path.join(usr, "lib", "quorvel-translate", "engine")} model`));
  translatesWithEngineIn(path.join(usr, "bin", "quorvel"), path.join(usr, "lib", "quorvel-translate", "engine"));
});

test("the .deb installs into a root of its own with dpkg and removes without a trace", (t) => {
  const deb = buildDeb();
  const root = tempDir(t, "dpkg-root");
  const admin = path.join(root, "var", "lib", "dpkg");
  fs.mkdirSync(path.join(admin, "updates"), { recursive: true });
  fs.mkdirSync(path.join(admin, "info"));
  fs.writeFileSync(path.join(admin, "status"), "");
  // An empty database knows none of the dependencies: they are the system's business.
  const dpkg = (...args) =>
    execFileSync("dpkg", [`--root=${root}`, `--admindir=${admin}`, "--force-depends", "--force-not-root", "--log=/dev/null", ...args], { encoding: "utf8" });
  const tree = () =>
    execFileSync("find", [root, "-not", "-path", `${admin}*`], { encoding: "utf8" }).split("\n").filter(Boolean).sort();
  const before = tree();

  dpkg("--install", deb);
  assert.match(dpkg("--status", "quorvel-translate"), /^Status: install ok installed$/m);
  assert.ok(fs.existsSync(path.join(root, "usr", "bin", "quorvel")));
  translatesWithEngineIn(path.join(root, "usr", "bin", "quorvel"), path.join(root, "usr", "lib", "quorvel-translate", "engine"));

  dpkg("--purge", "quorvel-translate");
  assert.deepEqual(tree(), before);
});

test("the system-wide install and removal with dpkg", { skip: !process.env.QUORVEL_SYSTEM_INSTALL }, (t) => {
  const deb = buildDeb();
  execFileSync("apt-get", ["install", "-y", "-qq", deb], { stdio: "ignore", env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" } });
  try {
    translatesWithEngineIn("/usr/bin/quorvel", "/usr/lib/quorvel-translate/engine");
    assert.match(execFileSync("man", ["-w", "quorvel-translate"], { encoding: "utf8" }), /quorvel-translate\.1\.gz/);
  } finally {
    execFileSync("dpkg", ["--purge", "quorvel-translate"], { stdio: "ignore" });
  }
  for (const gone of ["/usr/bin/quorvel", "/usr/bin/quorvel-translate", "/usr/lib/quorvel-translate", "/usr/share/doc/quorvel-translate"]) {
    assert.ok(!fs.existsSync(gone), gone);
  }
});

// QUORVEL_BUNDLE names another bundle to check, such as the Windows build's
// (scripts/test-windows.sh); that one is validated and its files checked, not run.
const BUNDLE = process.env.QUORVEL_BUNDLE ?? path.join(BUILD, `quorvel-translate-${VERSION}-linux-x64.mcpb`);

test("the MCP bundle: the official tool unpacks and validates it, and the server in it translates", async (t) => {
  const dir = tempDir(t, "bundle");
  execFileSync(MCPB, ["unpack", BUNDLE, dir], { stdio: "ignore" });
  const validate = spawnSync(MCPB, ["validate", dir], { encoding: "utf8" });
  assert.equal(validate.status, 0, validate.stdout + validate.stderr);
  assert.match(validate.stdout, /Manifest schema validation passes!/);

  const manifest = JSON.parse(fs.readFileSync(path.join(dir, "manifest.json"), "utf8"));
  const [platform] = manifest.compatibility.platforms;
  const exe = platform === "win32" ? ".exe" : "";
  assert.equal(manifest.name, "quorvel-translate");
  assert.equal(manifest.version, VERSION);
  assert.deepEqual(manifest.compatibility.platforms, [BUNDLE.endsWith("windows-x64.mcpb") ? "win32" : "linux"]);
  assert.equal(manifest.server.entry_point, `server/quorvel-translate${exe}`);
  assert.equal(manifest.server.mcp_config.command, "${__dirname}/" + manifest.server.entry_point);
  assert.deepEqual(manifest.server.mcp_config.env, { TRANSLATE_LLM_MODEL: "${user_config.model_path}" });
  assert.equal(manifest.user_config.model_path.type, "file");
  assert.deepEqual(manifest.tools.map((tool) => tool.name).sort(), ["translate_file", "translate_text"]);
  const engine = path.join(dir, "server", "resources", "engine");
  for (const file of [manifest.server.entry_point, `server/quorvel${exe}`]) {
    assert.ok(fs.statSync(path.join(dir, file)).mode & 0o100, `${file} is not executable`);
  }
  assert.ok(fs.readdirSync(engine).some((name) => /^(lib)?llama\.(so|dll)$/.test(name)));
  if (platform !== "linux") return;

  // The host's substitutions: the unpacked folder and the model file the user picked.
  const command = manifest.server.mcp_config.command.replace("${__dirname}", dir);
  const server = await listAndTranslate(command, { TRANSLATE_LLM_MODEL: MODEL });
  assert.deepEqual(
    manifest.tools,
    server.tools.map(({ name, description }) => ({ name, description })),
  );
  assert.equal(server.text, "Bonjour le monde.");
  assert.match(server.stderr, new RegExp(`engine ${engine} model`));
  translatesWithEngineIn(path.join(dir, "server", "quorvel"), engine);
});
