#!/usr/bin/env bash
# Builds llama.cpp's llama-server from the fetched source (scripts/fetch-engine.sh) and lays
# it out to run against the fetched engine libraries, the very ones our server loads:
#
#   .cache/llama-server-build/   the build (only the llama-server target and what it needs)
#   .cache/llama-server-run/     llama-server, its helper libraries, links to the engine
#
# bench/remote.sh uses it as it is. The tests ask for `--quick`, a build of their own
# (.cache/llama-server-*-quick) in a fraction of the time: without optimisation or debug
# information (the server's own code, HTTP, JSON and its queue, needs no speed for them), and
# against the engine's libllama and ggml rather than compiling them (scripts/llama-server),
# which the server runs against in either build. The first run takes minutes; later runs
# compare a stamp and exit, and a run that finds another one building waits for it. Prints the
# binary's path.
set -euo pipefail
cd "$(dirname "$0")/.."
CACHE=$PWD/.cache
suffix=""
source_dir=$CACHE/llama.cpp-src
flags=(-DCMAKE_BUILD_TYPE=Release)
case ${1:-} in
  --quick)
    # llama.cpp's own CMake sets Release when no type is given: its flags are replaced.
    suffix=-quick source_dir=$PWD/scripts/llama-server
    flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O0 -DNDEBUG"
      "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -DNDEBUG" -DQUORVEL_ENGINE="$CACHE/engine"
      -DLLAMA_SOURCE="$CACHE/llama.cpp-src" -DLLAMA_BUILD_COMMON=ON)
    # Clang, where the sanitizer builds installed it, compiles it in half of g++'s time.
    if command -v clang++-19 >/dev/null; then
      flags+=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
    fi
    ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
BUILD=$CACHE/llama-server-build$suffix
RUN_DIR=$CACHE/llama-server-run$suffix
mkdir -p "$CACHE"
exec 9>"$CACHE/llama-server$suffix.lock"
flock 9

log() { echo "build-llama-server: $*" >&2; }

# The source, the engine, and how it is built: the quick build's own CMake file and flags.
stamp() {
  local how=""
  [[ -n $suffix ]] && how=$(cat "$source_dir/CMakeLists.txt" <(printf '%s\n' "${flags[@]}") | sha256sum)
  echo "$(git -C "$CACHE/llama.cpp-src" rev-parse HEAD) $(cat "$CACHE/engine/.stamp") ${how%% *}"
}

if [[ -x $RUN_DIR/llama-server && $(cat "$RUN_DIR/.stamp" 2>/dev/null) == "$(stamp)" ]]; then
  echo "$RUN_DIR/llama-server"
  exit 0
fi

log "building llama-server in $BUILD (several minutes)"
# Another compiler or other flags need a new tree.
[[ -n $suffix ]] && rm -rf "$BUILD"
# No web page (it would be fetched or built with npm), no HTTPS, no subprocesses: the
# smallest server that answers completions.
cmake -S "$source_dir" -B "$BUILD" -G Ninja "${flags[@]}" \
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
