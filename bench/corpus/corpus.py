#!/usr/bin/python3
"""Translates the corpus of real documents (bench/corpus/manifest.tsv) with the CLI against the
stand-in translation server, checks every copy with the format's own tool, and prints a table.

Called by bench/corpus/run.sh after bench/corpus/fetch.sh has put the documents in
.cache/corpus/docs. Each document is translated twice: once by a stand-in that keeps the inline
tags ("tags") and once by one that drops them ("dropped"), which sends every paragraph with
formatting through the fallbacks for tag-less answers.

The stand-in writes every word it translates in the target's script, so with a Cyrillic target
a source word still found unchanged in the copy was never sent: "changed" is the share of the
source's words (two letters or more) that did not come back as they were.

Results also go to bench/results/corpus.jsonl, one JSON object per translation.
"""

import argparse
import collections
import hashlib
import html.parser
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RUNS = ("tags", "dropped")
WORD = re.compile(r"[^\W\d_]{2,}")
# Web and e-mail addresses are never translated: their words do not count.
ADDRESS = re.compile(r"(?:https?://|www\.)\S+|[\w.+-]+@[\w-]+(?:\.[\w-]+)+")
OFFICE = {"docx", "pptx", "xlsx", "odt", "ods", "odp"}
# The parts whose text a translation changes, per package format.
TEXT_PARTS = {
    "docx": r"word/(document|header\d*|footer\d*|footnotes|endnotes|comments)\.xml",
    "pptx": r"ppt/(slides|notesSlides)/\w+\.xml",
    "xlsx": r"xl/(sharedStrings|comments\d*|threadedComments/\w+|worksheets/\w+)\.xml",
    "odt": r"(content|styles)\.xml", "ods": r"(content|styles)\.xml", "odp": r"(content|styles)\.xml",
}
CHARSET = re.compile(rb"""<meta[^>]+charset\s*=\s*["']?([\w.:-]+)""", re.I)


# ---------------------------------------------------------------- manifest and documents

def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[1:] if line]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def output_extension(fmt):
    return "po" if fmt == "pot" else fmt


# ---------------------------------------------------------------- text of each format

class TextCollector(html.parser.HTMLParser):
    """The character data of a page outside script and style, and how many elements it has."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.elements, self.skip = [], 0, 0

    def handle_starttag(self, tag, attrs):
        self.elements += 1
        self.skip += tag in ("script", "style")

    def handle_startendtag(self, tag, attrs):
        self.elements += 1

    def handle_endtag(self, tag):
        self.skip -= self.skip > 0 and tag in ("script", "style")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def declared_charset(data):
    match = CHARSET.search(data[:4096])
    return match.group(1).decode("ascii").lower() if match else "utf-8"


def decode_page(data):
    """The page's text in its declared charset; ValueError when it does not decode."""
    charset = declared_charset(data)
    if charset == "iso-8859-8-i":
        charset = "iso-8859-8"
    try:
        return data.decode(charset)
    except LookupError:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise ValueError(f"does not decode as its declared {charset}: {error}") from None


def decode_plain(data):
    for encoding in ("utf-8-sig", "cp1252"):
        try:
            return data.decode(encoding)
        except UnicodeDecodeError:
            pass
    return data.decode("latin-1")


def page_text(data):
    collector = TextCollector()
    collector.feed(decode_page(data))
    collector.close()
    return " ".join(collector.parts), collector.elements


def xml_text(data):
    return " ".join(ET.fromstring(data).itertext())


def package_text(path, fmt):
    pattern = re.compile(TEXT_PARTS[fmt] + "$")
    with zipfile.ZipFile(path) as z:
        return " ".join(xml_text(z.read(n)) for n in z.namelist() if pattern.match(n))


def epub_text(path):
    with zipfile.ZipFile(path) as z:
        pages = [n for n in z.namelist() if re.search(r"\.x?html?$", n)]
        return " ".join(page_text(z.read(n))[0] for n in pages)


def pdf_text(path):
    done = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""


PO_STRING = re.compile(r'^(?:#~\s*)?(msgid|msgid_plural|msgstr(?:\[\d+\])?|msgctxt)\s+"(.*)"\s*$|^\s*"(.*)"\s*$')


def po_entries(data):
    """Entries of a catalogue as dicts of keyword to text (obsolete ones left out)."""
    text = data.decode(po_charset(data), "replace")
    entries, entry, key = [], {}, None
    for line in text.splitlines():
        if line.startswith("#~"):
            continue
        match = PO_STRING.match(line)
        if not match:
            if not line.strip() and entry:
                entries.append(entry)
                entry, key = {}, None
            continue
        if match.group(1):
            key = match.group(1)
            if key == "msgid" and "msgid" in entry:
                entries.append(entry)
                entry = {}
            entry[key] = match.group(2)
        elif key:
            entry[key] += match.group(3)
    if entry:
        entries.append(entry)
    return [e for e in entries if e.get("msgid")]


def po_charset(data):
    match = re.search(rb"charset=([\w-]+)", data[:4096])
    charset = match.group(1).decode("ascii") if match else "utf-8"
    return "utf-8" if charset.upper() == "CHARSET" else charset


def po_texts(source, copy):
    """The msgids of the source against every msgstr of the copy."""
    ids = " ".join(e["msgid"] + " " + e.get("msgid_plural", "") for e in po_entries(source))
    strs = " ".join(v for e in po_entries(copy) for k, v in e.items() if k.startswith("msgstr"))
    unescape = lambda text: re.sub(r"\\.", " ", text)
    return unescape(ids), unescape(strs)


def xliff_units(data):
    """Unit id to (source text, target text or None), for 1.x trans-units and 2.x segments."""
    units = {}
    for unit in ET.fromstring(data).iter():
        tag = unit.tag.rsplit("}", 1)[-1]
        if tag not in ("trans-unit", "segment", "unit"):
            continue
        children = {c.tag.rsplit("}", 1)[-1]: c for c in unit}
        if "source" in children:
            target = children.get("target")
            units[unit.get("id", str(len(units)))] = (
                " ".join(children["source"].itertext()),
                None if target is None else " ".join(target.itertext()))
    return units


def xliff_texts(source, copy):
    """The sources still to translate against the targets the copy gave them."""
    before, after = xliff_units(source), xliff_units(copy)
    todo = [k for k, (_, target) in before.items() if not (target or "").strip()]
    return (" ".join(before[k][0] for k in todo),
            " ".join(after.get(k, ("", ""))[1] or "" for k in todo))


def texts(fmt, source, copy):
    """The text of source and copy whose words are compared."""
    if fmt == "pdf":
        return pdf_text(source), pdf_text(copy)
    if fmt == "epub":
        return epub_text(source), epub_text(copy)
    if fmt in OFFICE:
        return package_text(source, fmt), package_text(copy, fmt)
    a, b = read_bytes(source), read_bytes(copy)
    if fmt in ("po", "pot"):
        return po_texts(a, b)
    if fmt == "xlf":
        return xliff_texts(a, b)
    if fmt in ("html", "xhtml"):
        return page_text(a)[0], page_text(b)[0]
    if fmt in CUE:
        return cue_text(decode_plain(a), fmt), cue_text(decode_plain(b), fmt)
    return decode_plain(a), decode_plain(b)


def cue_text(text, fmt):
    """The words a subtitle shows: cue text without timings, headers, markup or ASS overrides."""
    if fmt == "ass":
        lines = [line.split(",", 9)[-1] for line in text.splitlines() if line.startswith("Dialogue:")]
        return re.sub(r"\{[^}]*\}|\\[Nnh]", " ", " ".join(lines))
    blocks = re.split(r"\n\s*\n", text.replace("\r", ""))
    if fmt == "vtt":
        blocks = [b for b in blocks[1:] if not b.startswith(("NOTE", "STYLE", "REGION"))]
    lines = [line for block in blocks for line in block.split("\n")]
    cues = [line for line in lines if "-->" not in line and not line.strip().isdigit()]
    return re.sub(r"<[^>]*>", " ", " ".join(cues))


def changed_share(source_text, copy_text):
    words = collections.Counter(WORD.findall(ADDRESS.sub(" ", source_text)))
    total = sum(words.values())
    if total == 0:
        return None
    kept = words & collections.Counter(WORD.findall(ADDRESS.sub(" ", copy_text)))
    return 1 - sum(kept.values()) / total


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------- validators
# Each returns the copy's complaints as a list of short strings (empty: valid). A complaint the
# source document draws too is the document's own, not the translation's: see judge().

def run_tool(args, timeout=300):
    """The tool's run; on time-out its whole process group is killed (soffice leaves its
    soffice.bin behind otherwise)."""
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return subprocess.CompletedProcess(args, 124, b"", f"{os.path.basename(args[0])} timed out after {timeout} s".encode())
    return subprocess.CompletedProcess(args, process.returncode, out, err)


def tool_lines(done, path):
    text = (done.stderr + done.stdout).decode("utf-8", "replace").replace(path, "FILE")
    return [re.sub(r"^FILE:\d+(:\d+)?: ?", "", line).strip() for line in text.splitlines() if line.strip()]


def check_pdf(path, tools):
    complaints = []
    done = run_tool(["qpdf", "--check", path])
    if done.returncode != 0:
        complaints += [f"qpdf: {line}" for line in tool_lines(done, path)
                       if "WARNING" in line or "error" in line.lower()][:5] or [f"qpdf --check exit {done.returncode}"]
    done = run_tool(["pdftotext", path, os.devnull])
    if done.returncode != 0:
        complaints.append(f"pdftotext: {(tool_lines(done, path) or ['exit %d' % done.returncode])[0]}")
    return complaints


def check_epub(path, tools):
    if not tools.get("epubcheck"):
        return []
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        done = run_tool(tools["epubcheck"] + [path, "--json", report.name], timeout=600)
        try:
            messages = json.load(open(report.name, encoding="utf-8")).get("messages", [])
        except (ValueError, OSError):
            return [f"epubcheck: {(tool_lines(done, path) or ['no report'])[0]}"]
    return sorted({f"{m['ID']} {(m.get('locations') or [{}])[0].get('path', '')}: {m['message']}"
                   for m in messages if m.get("severity") in ("ERROR", "FATAL")})


def check_office(path, tools):
    complaints = []
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad:
            return [f"zip entry {bad} is damaged"]
        for name in z.namelist():
            # OpenDocument files carry empty placeholder parts (Configurations2/...).
            if name.endswith((".xml", ".rels")) and z.getinfo(name).file_size > 0:
                try:
                    ET.fromstring(z.read(name))
                except ET.ParseError as error:
                    complaints.append(f"{name}: {error}")
    if not complaints and tools.get("soffice"):
        complaints += libreoffice_converts(path, tools["soffice"])
    return complaints


def libreoffice_converts(path, soffice):
    with tempfile.TemporaryDirectory() as out:
        profile = "file://" + os.path.join(out, "profile")
        done = run_tool([soffice, f"-env:UserInstallation={profile}", "--headless", "--norestore",
                         "--convert-to", "pdf", "--outdir", out, path], timeout=300)
        pdf = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".pdf")
        if not os.path.exists(pdf) or os.path.getsize(pdf) == 0:
            why = "timed out after 300 s" if done.returncode == 124 else f"exit {done.returncode}"
            return [f"libreoffice --convert-to pdf wrote nothing ({why})"]
    return []


def check_page(path, tools, source):
    try:
        _, elements = page_text(read_bytes(path))
        _, wanted = page_text(read_bytes(source))
    except ValueError as error:
        return [str(error)]
    return [] if elements == wanted else [f"{elements} elements, the source has {wanted}"]


def check_xml(path, tools):
    try:
        ET.fromstring(read_bytes(path))
    except ET.ParseError as error:
        return [f"XML: {error}"]
    return []


def check_xliff(path, tools, source):
    complaints = check_xml(path, tools)
    if complaints:
        return complaints
    units, wanted = len(xliff_units(read_bytes(path))), len(xliff_units(read_bytes(source)))
    return [] if units == wanted else [f"{units} units, the source has {wanted}"]


def check_po(path, tools):
    done = run_tool(["msgfmt", "-c", "-o", os.devnull, path])
    return [] if done.returncode == 0 else [f"msgfmt: {line}" for line in tool_lines(done, path)][:5]


CUE = {"srt": re.compile(r"^\S.*-->", re.M), "vtt": re.compile(r"^\S.*-->", re.M),
       "ass": re.compile(r"^Dialogue:", re.M)}


def check_cues(path, tools, source, fmt):
    count = lambda p: len(CUE[fmt].findall(decode_plain(read_bytes(p))))
    got, wanted = count(path), count(source)
    return [] if got == wanted else [f"{got} cues, the source has {wanted}"]


def check_text(path, tools, source):
    try:
        text = read_bytes(path).decode("utf-8")
    except UnicodeDecodeError as error:
        return [f"not UTF-8: {error}"]
    blocks = lambda t: len([b for b in re.split(r"\n[ \t]*\n", t.replace("\r", "")) if b.strip()])
    got, wanted = blocks(text), blocks(decode_plain(read_bytes(source)))
    return [] if got == wanted else [f"{got} paragraphs, the source has {wanted}"]


MD_BLOCKS = """
const fs = require("fs"), cm = require("commonmark");
const counts = process.argv.slice(1).map((file) => {
  const walker = new cm.Parser().parse(fs.readFileSync(file, "utf8")).walker();
  const found = {};
  for (let step; (step = walker.next());) {
    if (step.entering && ["block_quote", "list", "item", "heading", "thematic_break", "code_block", "html_block",
         "paragraph"].includes(step.node.type)) found[step.node.type] = (found[step.node.type] || 0) + 1;
  }
  return found;
});
process.stdout.write(JSON.stringify(counts));
"""


def check_markdown(path, tools, source):
    if not tools.get("commonmark"):
        return []
    env = dict(os.environ, NODE_PATH=tools["commonmark"])
    done = subprocess.run(["node", "-e", MD_BLOCKS, source, path], capture_output=True, env=env)
    if done.returncode != 0:
        return [f"commonmark: {tool_lines(done, path)[-1:]}"]
    wanted, got = json.loads(done.stdout)
    if got == wanted:
        return []
    diff = ", ".join(f"{k} {got.get(k, 0)}/{wanted.get(k, 0)}" for k in sorted(set(got) | set(wanted))
                     if got.get(k, 0) != wanted.get(k, 0))
    return [f"blocks differ (copy/source): {diff}"]


def complaints(fmt, path, source, tools):
    """The validator's complaints about one file; `source` is the document it was made from."""
    if fmt == "pdf":
        return check_pdf(path, tools)
    if fmt == "epub":
        return check_epub(path, tools)
    if fmt in OFFICE:
        return check_office(path, tools)
    if fmt == "html":
        return check_page(path, tools, source)
    if fmt == "xhtml":
        return check_xml(path, tools) or check_page(path, tools, source)
    if fmt in ("po", "pot"):
        return check_po(path, tools)
    if fmt == "xlf":
        return check_xliff(path, tools, source)
    if fmt in CUE:
        return check_cues(path, tools, source, fmt)
    if fmt == "md":
        return check_markdown(path, tools, source)
    return check_text(path, tools, source)


def judge(fmt, copy, source, tools, baseline):
    """(complaints the translation brought, complaints the source has itself)."""
    found = complaints(fmt, copy, source, tools)
    if not found:
        return [], []
    if source not in baseline:
        baseline[source] = complaints(fmt, source, source, tools)
    own = baseline[source]
    # Object numbers, offsets and line numbers move in a rewritten file.
    shape = lambda complaint: re.sub(r"\d+", "#", complaint)
    known = {shape(c) for c in own}
    return [c for c in found if shape(c) not in known], own


# ---------------------------------------------------------------- translating

def start_standin():
    """The stand-in process and its addresses, {"tags": url, "dropped": url}."""
    process = subprocess.Popen(["node", os.path.join(HERE, "standin.mjs")], cwd=ROOT,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line:
        sys.exit("corpus: the stand-in server did not start")
    return process, json.loads(line)


def stop_standin(process):
    process.stdin.close()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.terminate()
        process.wait()


def translate(cli, url, source, output, to, timeout):
    """(exit status or None on time-out, stdout, first failure line, seconds)."""
    env = dict(os.environ, TRANSLATE_LLM_URL=url, TRANSLATE_MEMORY="off")
    env.pop("TRANSLATE_GLOSSARY", None)
    args = [cli, "translate", source, "--to", to, "-o", output, "--force"]
    start = time.monotonic()
    try:
        done = subprocess.run(args, env=env, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "", f"timed out after {timeout} s", time.monotonic() - start
    seconds = time.monotonic() - start
    err = done.stderr.decode("utf-8", "replace").splitlines()
    mine = [line[len(source) + 2:] for line in err if line.startswith(source + ": ")]
    other = [line for line in err if line.strip() and not line.startswith(os.path.basename(source) + ": ")]
    return done.returncode, done.stdout.decode("utf-8", "replace").strip(), (mine or other or [""])[0], seconds


def one_run(doc, run, url, args, tools, baseline):
    fmt = doc["format"]
    source = os.path.join(args.cache, "docs", f"{doc['id']}.{fmt}")
    output = os.path.join(args.cache, "out", run, f"{doc['id']}.{output_extension(fmt)}")
    os.makedirs(os.path.dirname(output), exist_ok=True)
    if os.path.exists(output):
        os.remove(output)
    status, said, failure, seconds = translate(args.cli, url, source, output, args.to, args.timeout)
    record = {"id": doc["id"], "format": fmt, "producer": doc["producer"], "run": run,
              "seconds": round(seconds, 2), "exit": status, "said": said}
    if status != 0 or not os.path.exists(output):
        return dict(record, result="failed", message=failure or f"exit {status}, no output")
    added, own = judge(fmt, output, source, tools, baseline)
    record.update(source_complaints=own[:5])
    try:
        record["changed"] = changed_share(*texts(fmt, source, output))
    except (ValueError, ET.ParseError, zipfile.BadZipFile, KeyError) as error:
        record["changed"], added = None, added + [f"text not readable: {error}"]
    if added:
        return dict(record, result="invalid", message="; ".join(added))
    return dict(record, result="ok")


# ---------------------------------------------------------------- table

COLUMNS = (("id", 36), ("format", 6), ("producer", 34), ("run", 7), ("changed", 7), ("seconds", 7))


def cell(record, name, width):
    value = record.get(name)
    if name == "changed":
        value = "-" if value is None else f"{100 * value:.1f}%"
    elif name == "seconds":
        value = f"{value:.1f}"
    text = str(value)
    return (text if len(text) <= width else text[:width - 1] + "…").ljust(width)


def row(record):
    result = record["result"] if record["result"] == "ok" else f"{record['result']}: {record['message']}"
    if record["result"] == "ok" and record.get("source_complaints"):
        result += f" (the source draws the same complaint: {record['source_complaints'][0]})"
    return "  ".join(cell(record, n, w) for n, w in COLUMNS) + "  " + result


def header():
    names = "  ".join(n.ljust(w) for n, w in COLUMNS) + "  result"
    return names + "\n" + "-" * len(names)


def summary(records, documents):
    count = collections.Counter(r["result"] for r in records)
    shares = [r["changed"] for r in records if r["result"] == "ok" and r.get("changed") is not None]
    median = f"{100 * statistics.median(shares):.1f}%" if shares else "-"
    names = {"tags": "tags kept", "dropped": "tags dropped"}
    runs = [names[run] for run in RUNS if any(r["run"] == run for r in records)]
    return (f"corpus: {documents} documents, {len(records)} translations ({', '.join(runs)}): "
            f"{count['ok']} ok, {count['failed']} failed with a message, "
            f"{count['invalid']} invalid; median share of words translated {median}")


# ---------------------------------------------------------------- main

def find_tools(args):
    tools = {}
    jar = "/usr/share/java/epubcheck.jar"
    if shutil.which("java") and os.path.exists(jar):
        tools["epubcheck"] = ["java", "-jar", jar]
    tools["soffice"] = None if args.no_office else shutil.which("soffice")
    for folder in (os.path.join(ROOT, "tests", "e2e", "node_modules"), os.path.join(args.cache, "node_modules")):
        if os.path.isdir(os.path.join(folder, "commonmark")):
            tools["commonmark"] = folder
            break
    missing = [n for n in ("epubcheck", "soffice", "commonmark") if not tools.get(n)]
    if missing:
        print(f"corpus: without {', '.join(missing)}: those checks are skipped", file=sys.stderr)
    return tools


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "quorvel"))
    parser.add_argument("--to", default="ru", help="target language (Cyrillic: every translated word changes)")
    parser.add_argument("--only", default="", help="regular expression on document ids")
    parser.add_argument("--runs", default=",".join(RUNS), help="tags, dropped or both")
    parser.add_argument("--timeout", type=int, default=900, help="seconds per translation")
    parser.add_argument("--no-office", action="store_true", help="skip the LibreOffice conversion")
    parser.add_argument("--cache", default=os.path.join(ROOT, ".cache", "corpus"))
    parser.add_argument("--results", default=os.path.join(ROOT, "bench", "results", "corpus.jsonl"))
    return parser.parse_args()


def ready_documents(args):
    """The manifest's documents present with the expected sha256; the others are reported."""
    docs = [d for d in read_manifest(os.path.join(HERE, "manifest.tsv")) if re.search(args.only, d["id"])]
    ready = []
    for doc in docs:
        path = os.path.join(args.cache, "docs", f"{doc['id']}.{doc['format']}")
        if not os.path.exists(path) or sha256(path) != doc["sha256"]:
            print(f"corpus: {doc['id']} is missing or changed: run bench/corpus/fetch.sh", file=sys.stderr)
        else:
            ready.append(doc)
    return ready


def main():
    args = parse_args()
    args.cli = os.path.abspath(args.cli)
    docs = ready_documents(args)
    tools = find_tools(args)
    runs = [r for r in args.runs.split(",") if r in RUNS]
    standin, urls = start_standin()
    records, baseline = [], {}
    os.makedirs(os.path.dirname(args.results), exist_ok=True)
    print(header(), flush=True)
    try:
        with open(args.results, "w", encoding="utf-8") as out:
            for doc in docs:
                for run in runs:
                    record = one_run(doc, run, urls[run], args, tools, baseline)
                    records.append(record)
                    out.write(json.dumps(record, ensure_ascii=False) + "\n")
                    out.flush()
                    print(row(record), flush=True)
    finally:
        stop_standin(standin)
    print(summary(records, len(docs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
