// A stand-in for a llama.cpp server, for end-to-end tests that need answers they can check
// without a model. It speaks what the remote engine uses of llama-server (/health, /props,
// /completion with server-sent events) and of OpenAI-compatible servers (/v1/models,
// /v1/completions), reads the source text and target language out of the translation
// prompt, and answers a deterministic "translation": every word written letter by letter in
// the target's script (for Latin-script targets, reversed), while numbers, punctuation,
// inline tags (<g1>…</g1>, <x2/>), {placeholders}, web and e-mail addresses stay as they are.
import http from "node:http";

const MODEL = "translategemma-standin";

// The prompt's instruction names the languages, then the text follows three line breaks.
const LANGUAGES = /^You are a professional .+? \(([^)]+)\) to .+? \(([^)]+)\) translator\./m;
const TEXT_START = ":\n\n\n";
const TURN_END = "<end_of_turn>";

/// The source language, target language and text of a translation prompt (null when the
/// prompt is not one).
export function parsePrompt(prompt) {
  const languages = LANGUAGES.exec(prompt);
  const start = prompt.indexOf(TEXT_START);
  if (!languages || start < 0) return null;
  let end = prompt.lastIndexOf(TURN_END);
  if (end < start) end = prompt.length;
  return { source: languages[1], target: languages[2], text: prompt.slice(start + TEXT_START.length, end) };
}

const LATIN = "abcdefghijklmnopqrstuvwxyz";
const range = (first, last, skip = "") => {
  const letters = [];
  for (let c = first.codePointAt(0); c <= last.codePointAt(0); ++c) {
    const letter = String.fromCodePoint(c);
    if (!skip.includes(letter)) letters.push(letter);
  }
  return letters;
};
// Per script: the letters Latin a–z become (in order); other letters take one by code point.
const CYRILLIC = [..."абцдефгхийклмнопярстувшжыз"];
const ALPHABETS = {
  cyrillic: CYRILLIC,
  hebrew: range("א", "ת", "ךםןףץ"),
  arabic: range("ا", "ي", "ػؼؽؾؿـ"),
  devanagari: range("क", "ह"),
  thai: range("ก", "ฮ"),
  katakana: range("ア", "ン", "ァィゥェォッャュョヮヰヱ"),
  greek: range("α", "ω", "ς"),
};
const SCRIPT_OF = {
  ru: "cyrillic", uk: "cyrillic", bg: "cyrillic", sr: "cyrillic", be: "cyrillic", mk: "cyrillic",
  he: "hebrew", ar: "arabic", fa: "arabic", ur: "arabic", hi: "devanagari", mr: "devanagari",
  ne: "devanagari", th: "thai", ja: "katakana", el: "greek",
};
// Scripts written without spaces between words: a source in one of them is cut into short
// words when the target puts spaces between its words, as a real translation would have.
const UNSPACED_SOURCE = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}]/u;
const UNSPACED_TARGETS = new Set(["ja", "zh", "th"]);

function letterFor(letter, alphabet) {
  const lower = letter.toLowerCase();
  const index = LATIN.indexOf(lower);
  const chosen = alphabet[(index >= 0 ? index : lower.codePointAt(0)) % alphabet.length];
  return letter !== lower ? chosen.toUpperCase() : chosen;
}

/// One word in the target's script, letter by letter.
export function transliterate(word, target) {
  const language = target.toLowerCase().split(/[-_]/)[0];
  const alphabet = ALPHABETS[SCRIPT_OF[language]];
  if (!alphabet) {
    // A Latin-script target: the word reversed (capital first letter kept first), letters
    // of other scripts first turned into Latin ones.
    const letters = [...word].map((c) => (/[a-z]/i.test(c) ? c : letterFor(c, [...LATIN])));
    const reversed = letters.reverse().map((c) => c.toLowerCase());
    if (/^\p{Lu}/u.test(word)) reversed[0] = reversed[0].toUpperCase();
    const result = reversed.join("");
    return result === word ? `${word}${word}` : result;
  }
  const letters = [...word].filter((c) => /\p{L}/u.test(c)).map((c) => letterFor(c, alphabet));
  if (UNSPACED_SOURCE.test(word) && !UNSPACED_TARGETS.has(language)) {
    const words = [];
    for (let i = 0; i < letters.length; i += 4) words.push(letters.slice(i, i + 4).join(""));
    return words.join(" ");
  }
  return letters.join("");
}

// What passes through untouched: inline tags, {placeholders}, web and e-mail addresses.
const PROTECTED = /<\/?g\d+>|<x\d+\/>|\{[^{}\s]*\}|https?:\/\/[^\s<>]+|[\w.+-]+@[\w-]+(?:\.[\w-]+)+/gu;
const WORD = /[\p{L}\p{M}]+/gu;
const TAG = /<\/?g\d+>|<x\d+\/>/g;

/// The stand-in's translation of `text` into `target`.
export function translate(text, target, { dropTags = false } = {}) {
  let answer = "";
  let last = 0;
  const words = (part) => part.replace(WORD, (word) => transliterate(word, target));
  for (const match of text.matchAll(PROTECTED)) {
    answer += words(text.slice(last, match.index)) + match[0];
    last = match.index + match[0].length;
  }
  answer += words(text.slice(last));
  return dropTags ? answer.replace(TAG, "") : answer;
}

function sendJson(response, status, value) {
  const body = JSON.stringify(value);
  response.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
  response.end(body);
}

// The answer in a few pieces, as a server streams tokens.
function pieces(answer) {
  const parts = answer.match(/\S*\s*/g).filter((p) => p.length > 0);
  return parts.length > 0 ? parts : [""];
}

function streamNative(response, answer, promptTokens) {
  response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
  response.write(`data: ${JSON.stringify({ prompt_progress: { total: promptTokens, processed: promptTokens } })}\n\n`);
  const parts = pieces(answer);
  parts.forEach((content, i) =>
    response.write(`data: ${JSON.stringify({ content, stop: false, tokens_predicted: i + 1 })}\n\n`));
  response.end(`data: ${JSON.stringify({ content: "", stop: true, tokens_predicted: parts.length,
    tokens_evaluated: promptTokens, stop_type: "eos" })}\n\n`);
}

function streamOpenai(response, answer) {
  response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
  for (const text of pieces(answer)) {
    response.write(`data: ${JSON.stringify({ choices: [{ index: 0, text, finish_reason: null }] })}\n\n`);
  }
  response.write(`data: ${JSON.stringify({ choices: [{ index: 0, text: "", finish_reason: "stop" }] })}\n\n`);
  response.end("data: [DONE]\n\n");
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

/// Starts the stand-in on a free port of 127.0.0.1. Options: `dropTags` answers without any
/// inline tags (what small real models often do); `slots` is what /props reports.
/// Gives `url` (for TRANSLATE_LLM_URL; add /v1 for the OpenAI-compatible API), `stop()`, and
/// `prompts()`: the parsed prompts received so far ({source, target, text}).
export async function startStandin({ dropTags = false, slots = 2 } = {}) {
  const received = [];
  const server = http.createServer(async (request, response) => {
    try {
      const path = new URL(request.url, "http://standin").pathname;
      if (request.method === "GET" && path === "/health") return sendJson(response, 200, { status: "ok" });
      if (request.method === "GET" && path === "/props") {
        return sendJson(response, 200, { total_slots: slots, model_alias: MODEL, model_path: `/models/${MODEL}.gguf` });
      }
      if (request.method === "GET" && path === "/v1/models") {
        return sendJson(response, 200, { object: "list", data: [{ id: MODEL, object: "model" }] });
      }
      const native = path === "/completion";
      if (request.method !== "POST" || (!native && path !== "/v1/completions")) {
        return sendJson(response, 404, { error: { code: 404, message: "File Not Found" } });
      }
      const body = JSON.parse(await readBody(request));
      const prompt = parsePrompt(String(body.prompt ?? ""));
      if (!prompt) return sendJson(response, 400, { error: { code: 400, message: "not a translation prompt" } });
      received.push(prompt);
      const answer = translate(prompt.text, prompt.target, { dropTags });
      const promptTokens = Math.ceil(Buffer.byteLength(body.prompt) / 4);
      if (body.stream === false) {
        return sendJson(response, 200, native
          ? { content: answer, stop: true, tokens_predicted: pieces(answer).length, tokens_evaluated: promptTokens }
          : { choices: [{ index: 0, text: answer, finish_reason: "stop" }] });
      }
      return native ? streamNative(response, answer, promptTokens) : streamOpenai(response, answer);
    } catch (error) {
      if (!response.headersSent) sendJson(response, 500, { error: { code: 500, message: String(error) } });
      else response.destroy();
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    prompts: () => received.slice(),
    stop: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
