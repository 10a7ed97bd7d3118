#!/usr/bin/env bash
# Fetches the corpus of bench/corpus/manifest.tsv: downloads the named Debian packages (never
# installs them), unpacks them, and copies each document to .cache/corpus/docs/<id>.<format>
# after checking its sha256. Run again to resume: packages and unpacked trees already there are
# kept. A document whose sha256 differs (a newer package changed it) is reported and set aside
# in .cache/corpus/changed/, never used; the script then exits 1.
#
#   bash bench/corpus/fetch.sh            # needs apt lists: run `apt-get update` once first
#
# Also puts the npm package commonmark into .cache/corpus/node_modules for run.sh's Markdown
# check, when tests/e2e/node_modules does not have it.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
MANIFEST=$ROOT/bench/corpus/manifest.tsv
CACHE=${QUORVEL_CORPUS_CACHE:-$ROOT/.cache/corpus}
COMMONMARK_VERSION=0.31.2

log() { echo "corpus-fetch: $*" >&2; }

mkdir -p "$CACHE/debs" "$CACHE/unpacked" "$CACHE/docs" "$CACHE/changed"

# The manifest's rows without comments and header, as tab-separated fields.
rows() { grep -v '^#' "$MANIFEST" | tail -n +2; }

deb_version() { dpkg-deb -f "$1" Version 2>/dev/null || true; }

# fetch_package NAME VERSION: the pinned version when the archive still has it, otherwise the
# current one (the sha256 check below then tells whether our documents changed). Downloads go
# to a scratch folder first, so an interrupted one never looks complete.
fetch_package() {
  local name=$1 version=$2 have
  for have in "$CACHE/debs/${name}"_*.deb; do
    [[ -f $have ]] || continue
    [[ $(deb_version "$have") == "$version" ]] && return 0
  done
  local scratch=$CACHE/debs/.partial
  rm -rf "$scratch" && mkdir -p "$scratch"
  if ! (cd "$scratch" && apt-get download -q "$name=$version" >/dev/null 2>&1); then
    log "$name $version is no longer in the archive; taking the current version"
    (cd "$scratch" && apt-get download -q "$name" >/dev/null 2>&1) || {
      log "cannot download $name (run apt-get update?)"
      return 1
    }
  fi
  rm -f "$CACHE/debs/${name}"_*.deb
  mv "$scratch"/*.deb "$CACHE/debs/"
  rm -rf "$scratch"
}

# unpack NAME: into unpacked/NAME, redone when the .deb there is another version.
unpack() {
  local name=$1 deb stamp
  deb=$(ls "$CACHE/debs/${name}"_*.deb)
  stamp=$CACHE/unpacked/$name/.deb
  [[ -f $stamp && $(cat "$stamp") == "$(basename "$deb")" ]] && return 0
  rm -rf "$CACHE/unpacked/$name"
  mkdir -p "$CACHE/unpacked/$name"
  dpkg-deb -x "$deb" "$CACHE/unpacked/$name"
  basename "$deb" >"$stamp"
}

# copy_document ID FORMAT NAME PATH SHA256: 0 when the copy matches the manifest.
copy_document() {
  local id=$1 format=$2 name=$3 path=$4 sha=$5
  local source=$CACHE/unpacked/$name$path target=$CACHE/docs/$id.$format got
  if [[ ! -f $source ]]; then
    log "MISSING $id: $name no longer has $path"
    rm -f "$target"
    return 1
  fi
  if [[ $path == *.gz ]]; then gzip -dc "$source" >"$target.tmp"; else cp "$source" "$target.tmp"; fi
  got=$(sha256sum "$target.tmp" | cut -d' ' -f1)
  if [[ $got != "$sha" ]]; then
    mv "$target.tmp" "$CACHE/changed/$id.$format"
    rm -f "$target"
    log "CHANGED $id: $name $path has sha256 $got, the manifest says $sha (set aside in $CACHE/changed/)"
    return 1
  fi
  mv "$target.tmp" "$target"
}

failed=0
while IFS=$'\t' read -r name version; do
  fetch_package "$name" "$version" && unpack "$name" || failed=1
done < <(rows | cut -f4,5 | sort -u)

count=0
while IFS=$'\t' read -r id format _producer name _version path sha _rest; do
  if copy_document "$id" "$format" "$name" "$path" "$sha"; then count=$((count + 1)); else failed=1; fi
done < <(rows)
log "$count documents in $CACHE/docs"

if [[ ! -d $ROOT/tests/e2e/node_modules/commonmark && ! -d $CACHE/node_modules/commonmark ]]; then
  npm install --silent --no-audit --no-fund --prefix "$CACHE" "commonmark@$COMMONMARK_VERSION" >/dev/null \
    || log "commonmark not installed: run.sh will skip the Markdown block check"
fi
exit "$failed"
