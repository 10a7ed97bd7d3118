#!/usr/bin/env bash
# Builds llama.cpp's llama-server from the fetched source (scripts/fetch-engine.sh) and lays
# it out to run against the fetched engine libraries, the very ones our server loads:
#
#   .cache/llama-server-build/   the build (only the llama-server target and what it needs)
#   .cache/llama-server-run/     llama-server, its helper libraries, links to the engine
#
# bench/remote.sh uses it as it is. The tests ask for `--quick`, a build of their own
# (.cache/llama-server-*-quick) without optimisation or debug information, in a third of the
# time: the server's own code (HTTP, JSON, its queue) needs no speed for them, and the model
# runs in the engine's optimised libraries either way. The first run takes minutes; later runs
# compare a stamp and exit, and a run that finds another one building waits for it. Prints the
# binary's path.
set -euo pipefail
cd "$(dirname "$0")/.."
CACHE=$PWD/.cache
suffix=""
build_type=Release
flags=()
case ${1:-} in
  --quick) suffix=-quick build_type="" flags=(-DCMAKE_C_FLAGS=-O0 -DCMAKE_CXX_FLAGS=-O0) ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
BUILD=$CACHE/llama-server-build$suffix
RUN_DIR=$CACHE/llama-server-run$suffix
mkdir -p "$CACHE"
exec 9>"$CACHE/llama-server$suffix.lock"
flock 9

log() { echo "build-llama-server: $*" >&2; }

stamp() { echo "$(git -C "$CACHE/llama.cpp-src" rev-parse HEAD) $(cat "$CACHE/engine/.stamp")"; }

if [[ -x $RUN_DIR/llama-server && $(cat "$RUN_DIR/.stamp" 2>/dev/null) == "$(stamp)" ]]; then
  echo "$RUN_DIR/llama-server"
  exit 0
fi

log "building llama-server in $BUILD (several minutes)"
# No web page (it would be fetched or built with npm), no HTTPS, no subprocesses: the
# smallest server that answers completions.
cmake -S "$CACHE/llama.cpp-src" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${flags[@]}" \
  -DBUILD_SHARED_LIBS=ON -DGGML_BACKEND_DL=ON -DGGML_NATIVE=OFF -DLLAMA_BUILD_TESTS=OFF \
  -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_TOOLS=ON -DLLAMA_BUILD_SERVER=ON \
  -DLLAMA_BUILD_APP=OFF -DLLAMA_BUILD_UI=OFF -DLLAMA_USE_PREBUILT_UI=OFF \
  -DLLAMA_OPENSSL=OFF -DLLAMA_SUBPROCESS=OFF >/dev/null
cmake --build "$BUILD" --target llama-server ${LLAMA_SERVER_JOBS:+-j "$LLAMA_SERVER_JOBS"} >&2

rm -rf "$RUN_DIR"
mkdir -p "$RUN_DIR"
# The server and its own helper libraries are copied; the engine libraries are linked in under
# both their own names and the names the server was linked against.
cp "$BUILD/bin/llama-server" "$RUN_DIR/"
for lib in "$BUILD"/bin/*.so*; do
  case $(basename "$lib") in
    libllama.so* | libggml*) ;;
    *) cp -L "$lib" "$RUN_DIR/" ;;
  esac
done
# Relative links: the cache stays usable when the checkout moves or is reached through a link.
for lib in "$CACHE"/engine/lib/*.so; do ln -s "../engine/lib/$(basename "$lib")" "$RUN_DIR/"; done
ln -s "../engine/lib/$(basename "$(readlink -f "$CACHE/engine/lib/libllama.so")")" "$RUN_DIR/libllama.so.0"
ln -s "../engine/lib/$(basename "$(readlink -f "$CACHE/engine/lib/libggml.so")")" "$RUN_DIR/libggml.so.0"
ln -s ../engine/lib/libggml-base.so "$RUN_DIR/libggml-base.so.0"
stamp >"$RUN_DIR/.stamp"
log "llama-server ready in $RUN_DIR"
echo "$RUN_DIR/llama-server"
