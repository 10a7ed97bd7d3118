// Two stand-in translation servers for the corpus run: one that keeps inline tags and one that
// drops them (as small real models often do), so every document also goes through the
// fallbacks for answers without their tags. Prints one JSON line with both addresses, then
// serves until its standard input closes; each address's prompt count is printed on exit.
import { startStandin } from "../../tests/e2e/standin_server.mjs";

const servers = {
  tags: await startStandin({ slots: 4 }),
  dropped: await startStandin({ dropTags: true, slots: 4 }),
};
process.stdout.write(`${JSON.stringify(Object.fromEntries(
  Object.entries(servers).map(([name, server]) => [name, server.url])))}\n`);

async function stop() {
  const prompts = Object.fromEntries(
    Object.entries(servers).map(([name, server]) => [name, server.prompts().length]));
  await Promise.all(Object.values(servers).map((server) => server.stop()));
  process.stderr.write(`stand-in prompts: ${JSON.stringify(prompts)}\n`);
  process.exit(0);
}

process.stdin.on("end", stop);
process.stdin.resume();
process.on("SIGTERM", stop);
