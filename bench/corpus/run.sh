#!/usr/bin/env bash
# Translates the corpus of real documents from Debian packages (bench/corpus/manifest.tsv) with
# the CLI against the stand-in translation server (tests/e2e/standin_server.mjs), twice per
# document (the stand-in keeping inline tags, then dropping them), checks each copy with the
# format's own tool and prints a table and a summary line. Fetch the documents first:
#
#   bash bench/corpus/fetch.sh
#   bash bench/corpus/run.sh [--cli build/quorvel] [--only REGEX] [--runs tags,dropped] [--to ru]
#
# Checks: PDF qpdf --check and pdftotext; EPUB epubcheck; DOCX, PPTX, XLSX and OpenDocument
# the zip, every XML part, and a LibreOffice conversion to PDF (--no-office skips it); HTML the
# element count; XHTML and XLIFF an XML parse; PO msgfmt -c; SRT, VTT and ASS the cue count;
# Markdown the blocks commonmark finds (when fetch.sh could install it); text the paragraphs.
# A complaint the source document draws as well is reported with the row, not as a fault.
# Per-translation results: bench/results/corpus.jsonl; the copies: .cache/corpus/out/.
set -euo pipefail
cd "$(dirname "$0")/../.."

missing=()
for tool in node python3 qpdf pdftotext msgfmt; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "corpus: missing ${missing[*]} (Debian: nodejs, python3, qpdf, poppler-utils, gettext)" >&2
  exit 1
fi
exec python3 bench/corpus/corpus.py "$@"
