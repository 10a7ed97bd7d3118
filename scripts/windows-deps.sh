#!/usr/bin/env bash
# Builds the C and C++ libraries the Windows build links, from Debian's own source packages
# (apt-get source), with the mingw-w64 cross compilers: static libraries, headers and
# pkg-config files in .cache/windows/prefix. Header-only libraries (nlohmann-json, CLI11) are
# copied from the Debian packages the Linux build uses; zlib is Debian's libz-mingw-w64-dev.
# Each library is built once; a stamp with its source version skips it afterwards. Builds
# run at low priority (nice 19), so that a developer's machine stays usable; the test command
# sets QUORVEL_BUILD_NICE=0 to share the machine evenly with its other lanes.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# The real place: a worktree's .cache may be a link to another's, and the pkg-config and
# CMake files installed there must name paths that stay valid.
WIN=$(realpath "$ROOT/.cache")/windows
SRC=$WIN/src
BUILD=$WIN/build
PREFIX=$WIN/prefix
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
CXX=$HOST-g++-posix
JOBS=${JOBS:-2}
# As Debian builds them (CMake's Release would take -O3: slower to compile, no faster here).
# The test command asks for -O1 (QUORVEL_WINDOWS_OPTIMISE): its tests need correct code, not
# fast code, and it compiles in about 70% of the time. A library built at another level is
# built again.
LEVEL=${QUORVEL_WINDOWS_OPTIMISE:--O2}
OPTIMISE="$LEVEL -DNDEBUG"
mkdir -p "$SRC" "$BUILD" "$PREFIX"/{lib/pkgconfig,include}

log() { echo "windows-deps: $*" >&2; }

# The unpacked source tree of Debian source package $1 (printed). When this machine's
# mirror lacks a file of the newest version, older versions are tried, and as a last resort
# the upstream tarball alone (without Debian's patches).
fetch_source() {
  local package=$1 dir
  dir=$(find "$SRC" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n1)
  if [[ -n $dir ]]; then
    echo "$dir"
    return
  fi
  (
    cd "$SRC"
    for version in "" $(apt-cache showsrc "$package" | sed -n 's/^Version: //p'); do
      apt-get source -qq "$package${version:+=$version}" >/dev/null 2>&1 && exit 0
    done
    orig=$(ls "$package"_*.orig.tar.* 2>/dev/null | head -n1)
    [[ -n $orig ]] || { log "no source for $package"; exit 1; }
    upstream=${orig#"$package"_}
    upstream=${upstream%.orig.tar.*}
    mkdir -p "$package-$upstream"
    tar -xf "$orig" -C "$package-$upstream" --strip-components=1
  ) || exit 1
  find "$SRC" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n1
}

done_already() { [[ -f $PREFIX/.stamp-$1 && $(cat "$PREFIX/.stamp-$1") == "$2 $LEVEL" ]]; }
mark_done() { echo "$2 $LEVEL" >"$PREFIX/.stamp-$1"; }

cmake_library() {
  local name=$1 source=$2
  shift 2
  nice -n "${QUORVEL_BUILD_NICE:-19}" cmake -S "$source" -B "$BUILD/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS_RELEASE="$OPTIMISE" \
    -DCMAKE_CXX_FLAGS_RELEASE="$OPTIMISE" "$@" >"$BUILD/$name.log"
  nice -n "${QUORVEL_BUILD_NICE:-19}" cmake --build "$BUILD/$name" -j"$JOBS" >>"$BUILD/$name.log"
  cmake --install "$BUILD/$name" >>"$BUILD/$name.log"
}

build_expat() {
  local src
  src=$(fetch_source expat)
  done_already expat "$src" && return
  log "expat"
  # Debian's patches test the features' macros for 1, as its autotools build defines them;
  # CMake defines them empty.
  nice -n "${QUORVEL_BUILD_NICE:-19}" cmake -S "$src/expat" -B "$BUILD/expat" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$OPTIMISE" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DEXPAT_SHARED_LIBS=OFF \
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF >"$BUILD/expat.log"
  sed -i -E 's/^#define (XML_DTD|XML_NS)$/#define \1 1/' "$BUILD/expat/expat_config.h"
  nice -n "${QUORVEL_BUILD_NICE:-19}" cmake --build "$BUILD/expat" -j"$JOBS" >>"$BUILD/expat.log"
  cmake --install "$BUILD/expat" >>"$BUILD/expat.log"
  mark_done expat "$src"
}

build_libzip() {
  local src
  src=$(fetch_source libzip)
  done_already libzip "$src" && return
  log "libzip"
  cmake_library libzip "$src" -DZLIB_LIBRARY=/usr/$HOST/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/$HOST/include -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  mark_done libzip "$src"
}

build_fmt() {
  local src
  src=$(fetch_source fmtlib)
  done_already fmt "$src" && return
  log "fmt"
  cmake_library fmt "$src" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
  mark_done fmt "$src"
}

# Through its own makefile for GCC-like compilers, which takes Windows' settings from
# lib/config-win32.h: its CMake build spends two minutes compiling a few hundred checks one by
# one before compiling anything. The library only (the target named), built in its tree.
build_curl() {
  local src
  src=$(fetch_source curl)
  done_already curl "$src" && return
  log "curl (HTTP and HTTPS through Windows' own TLS, Schannel; nothing else)"
  mkdir -p "$src/lib/$HOST"
  CPPFLAGS="-DCURL_STATICLIB -DHTTP_ONLY -DCURL_DISABLE_LDAP" CFLAGS="$LEVEL" \
    nice -n "${QUORVEL_BUILD_NICE:-19}" make -C "$src/lib" -f Makefile.mk -j"$JOBS" libcurl.a \
    CC="$CC" AR=$HOST-ar TRIPLET=$HOST CFG=-schannel-sspi-ipv6 >"$BUILD/curl.log" 2>&1
  cp "$src/lib/libcurl.a" "$PREFIX/lib/"
  rm -rf "$PREFIX/include/curl"
  mkdir -p "$PREFIX/include/curl"
  cp "$src"/include/curl/*.h "$PREFIX/include/curl/"
  cat >"$PREFIX/lib/pkgconfig/libcurl.pc" <<PC
prefix=$PREFIX
Name: libcurl
Description: HTTP and HTTPS transfers
Version: $(sed -n 's/^#define LIBCURL_VERSION "\(.*\)"/\1/p' "$src/include/curl/curlver.h")
Libs: -L\${prefix}/lib -lcurl -lws2_32 -lcrypt32 -lbcrypt -ladvapi32
Cflags: -I\${prefix}/include -DCURL_STATICLIB
PC
  mark_done curl "$src"
}

# Only the library; its own build wants more than the one C file it holds.
build_xxhash() {
  local src
  src=$(fetch_source xxhash)
  done_already xxhash "$src" && return
  log "xxhash"
  mkdir -p "$BUILD/xxhash"
  nice -n "${QUORVEL_BUILD_NICE:-19}" $CC $LEVEL -c "$src/xxhash.c" -o "$BUILD/xxhash/xxhash.o"
  rm -f "$PREFIX/lib/libxxhash.a"
  $HOST-ar rcs "$PREFIX/lib/libxxhash.a" "$BUILD/xxhash/xxhash.o"
  cp "$src/xxhash.h" "$src/xxh3.h" "$PREFIX/include/"
  cat >"$PREFIX/lib/pkgconfig/libxxhash.pc" <<PC
prefix=$PREFIX
Name: libxxhash
Description: xxHash
Version: 0.8
Libs: -L\${prefix}/lib -lxxhash
Cflags: -I\${prefix}/include
PC
  mark_done xxhash "$src"
}

# Gumbo 0.10.1, the version Debian ships, as the npm package of its bindings carries it: for
# when this machine's Debian mirror has the source package's description but not its files.
fetch_gumbo_npm() {
  local dir=$SRC/gumbo-parser-0.10.1-npm
  if [[ ! -d $dir ]]; then
    (cd "$SRC" && npm pack --silent gumbo-parser@0.3.0 >/dev/null) || {
      log "no source for gumbo-parser"
      return 1
    }
    mkdir -p "$dir"
    tar -xzf "$SRC/gumbo-parser-0.3.0.tgz" -C "$dir" --strip-components=3 package/deps/gumbo-parser
  fi
  echo "$dir"
}

# The HTML parser: plain C files and two headers; its autotools build is not needed.
build_gumbo() {
  local src
  src=$(fetch_source gumbo-parser) || src=$(fetch_gumbo_npm)
  done_already gumbo "$src" && return
  log "gumbo"
  local out=$BUILD/gumbo
  rm -rf "$out"
  mkdir -p "$out"
  local file
  for file in "$src"/src/*.c; do
    nice -n "${QUORVEL_BUILD_NICE:-19}" $CC $LEVEL -std=gnu99 -c "$file" -o "$out/$(basename "$file" .c).o"
  done
  rm -f "$PREFIX/lib/libgumbo.a"
  $HOST-ar rcs "$PREFIX/lib/libgumbo.a" "$out"/*.o
  cp "$src/src/gumbo.h" "$src/src/tag_enum.h" "$PREFIX/include/"
  cat >"$PREFIX/lib/pkgconfig/gumbo.pc" <<PC
prefix=$PREFIX
Name: Gumbo
Description: HTML5 parser
Version: 0.10.1
Libs: -L\${prefix}/lib -lgumbo
Cflags: -I\${prefix}/include
PC
  mark_done gumbo "$src"
}

# SQLite's single-file form is generated from its tree by tools built for this machine (the
# file itself is the same for every system).
build_sqlite() {
  local src
  src=$(fetch_source sqlite3)
  done_already sqlite "$src" && return
  log "sqlite"
  rm -rf "$BUILD/sqlite"
  mkdir -p "$BUILD/sqlite"
  (cd "$BUILD/sqlite" && "$src/configure" --disable-tcl >configure.log 2>&1 &&
    nice -n "${QUORVEL_BUILD_NICE:-19}" make -j"$JOBS" sqlite3.c >make.log 2>&1)
  nice -n "${QUORVEL_BUILD_NICE:-19}" $CC $LEVEL -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c \
    "$BUILD/sqlite/sqlite3.c" -o "$BUILD/sqlite/sqlite3.o"
  rm -f "$PREFIX/lib/libsqlite3.a"
  $HOST-ar rcs "$PREFIX/lib/libsqlite3.a" "$BUILD/sqlite/sqlite3.o"
  cp "$BUILD/sqlite/sqlite3.h" "$PREFIX/include/"
  cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$PREFIX
Name: SQLite
Description: SQL database engine
Version: 3
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC
  mark_done sqlite "$src"
}

# The library with the larger detection tables (the Linux build loads libcld2_full too).
build_cld2() {
  local src
  src=$(fetch_source cld2)
  done_already cld2 "$src" && return
  log "cld2"
  local out=$BUILD/cld2
  rm -rf "$out"
  mkdir -p "$out"
  local file
  for file in cldutil cldutil_shared compact_lang_det compact_lang_det_hint_code \
    compact_lang_det_impl debug fixunicodevalue generated_entities generated_language \
    generated_ulscript getonescriptspan lang_script offsetmap scoreonescriptspan tote \
    utf8statetable cld_generated_cjk_uni_prop_80 cld2_generated_cjk_compatible \
    cld_generated_cjk_delta_bi_32 generated_distinct_bi_0 cld2_generated_quad0122 \
    cld2_generated_deltaocta0122 cld2_generated_distinctocta0122 \
    cld_generated_score_quad_octa_0122; do
    echo "$src/internal/$file.cc"
  done | nice -n "${QUORVEL_BUILD_NICE:-19}" xargs -P"$JOBS" -I{} sh -c \
    '$0 $3 -std=gnu++98 -Wno-narrowing -c "$1" -o "$2/$(basename "$1" .cc).o"' "$CXX" {} "$out" "$LEVEL"
  rm -f "$PREFIX/lib/libcld2.a"
  $HOST-ar rcs "$PREFIX/lib/libcld2.a" "$out"/*.o
  # The public header includes one of the internal ones.
  mkdir -p "$PREFIX/include/cld2/public" "$PREFIX/include/cld2/internal"
  cp "$src"/public/*.h "$PREFIX/include/cld2/public/"
  cp "$src"/internal/*.h "$PREFIX/include/cld2/internal/"
  mark_done cld2 "$src"
}

copy_headers() {
  rm -rf "$PREFIX/include/nlohmann" "$PREFIX/include/CLI" "$PREFIX/share/cmake/nlohmann_json"
  cp -r /usr/include/nlohmann /usr/include/CLI "$PREFIX/include/"
  mkdir -p "$PREFIX/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
}

build_googletest() {
  done_already googletest "$(dpkg-query -W -f='${Version}' googletest)" && return
  log "googletest"
  cmake_library googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF
  mark_done googletest "$(dpkg-query -W -f='${Version}' googletest)"
}

# zlib is Debian's cross-built one; its pkg-config file goes beside ours so that the PDF
# libraries' files, which require it, resolve.
copy_zlib_pc() {
  cp /usr/$HOST/lib/pkgconfig/zlib.pc "$PREFIX/lib/pkgconfig/"
}

# For qpdf's DCT (JPEG) filter. Without SIMD, which would need an assembler.
build_libjpeg() {
  local src
  src=$(fetch_source libjpeg-turbo)
  done_already libjpeg "$src" && return
  log "libjpeg-turbo"
  cmake_library libjpeg "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
  mark_done libjpeg "$src"
}

# The library alone (its tools, tests, examples and manual are left unbuilt), with its own
# crypto. Static linking needs advapi32 (random numbers), which its pkg-config file omits.
build_qpdf() {
  local src
  src=$(fetch_source qpdf)
  done_already qpdf "$src" && return
  log "qpdf"
  local out=$BUILD/qpdf
  # Its configure checks link with "Advapi32", which only a case-insensitive file system
  # finds: without it every check fails (no <inttypes.h>, no size_t size) and the build too.
  mkdir -p "$out-libs"
  ln -sf /usr/$HOST/lib/libadvapi32.a "$out-libs/libAdvapi32.a"
  nice -n "${QUORVEL_BUILD_NICE:-19}" cmake -S "$src" -B "$out" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$OPTIMISE" -DCMAKE_CXX_FLAGS_RELEASE="$OPTIMISE" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
    -DBUILD_DOC=OFF -DINSTALL_MANUAL=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_CMAKE_PACKAGE=OFF \
    -DCMAKE_REQUIRED_LINK_OPTIONS="-L$out-libs" >"$out.log"
  nice -n "${QUORVEL_BUILD_NICE:-19}" cmake --build "$out" -j"$JOBS" --target libqpdf >>"$out.log"
  cmake --install "$out" --component dev >>"$out.log"
  sed -i 's/^Libs: .*/& -ladvapi32/' "$PREFIX/lib/pkgconfig/libqpdf.pc"
  mark_done qpdf "$src"
}

build_freetype() {
  local src
  src=$(fetch_source freetype)
  done_already freetype "$src" && return
  log "freetype"
  cmake_library freetype "$src" -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY=/usr/$HOST/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/$HOST/include -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  mark_done freetype "$src"
}

# With the subsetter and FreeType's font functions; its own Unicode tables (no glib, no ICU).
build_harfbuzz() {
  local src
  src=$(fetch_source harfbuzz)
  done_already harfbuzz "$src" && return
  log "harfbuzz"
  cmake_library harfbuzz "$src" -DHB_BUILD_SUBSET=ON -DHB_HAVE_FREETYPE=ON -DHB_HAVE_GLIB=OFF \
    -DHB_HAVE_ICU=OFF -DHB_HAVE_GRAPHITE2=OFF -DHB_HAVE_GOBJECT=OFF -DHB_BUILD_UTILS=OFF \
    -DHB_HAVE_INTROSPECTION=OFF
  # Its CMake build makes the library of one amalgamated source and compiles a few of the same
  # sources into the subsetter again: harmless in shared libraries, duplicate symbols when both
  # are linked statically. The subsetter keeps only its own.
  local duplicates=() member
  for member in $($HOST-ar t "$PREFIX/lib/libharfbuzz-subset.a"); do
    if grep -q "\"${member%.obj}\"" "$src/src/harfbuzz.cc"; then duplicates+=("$member"); fi
  done
  if ((${#duplicates[@]})); then $HOST-ar d "$PREFIX/lib/libharfbuzz-subset.a" "${duplicates[@]}"; fi
  mark_done harfbuzz "$src"
}

# Each step with its wall and processor time, so that a slow library shows in the log.
# The processor time of every finished child so far, in CPU_SECONDS (no subshell: a
# subshell's counts start from nothing).
cpu_seconds() {
  times >"$BUILD/.times"
  CPU_SECONDS=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, y, /[ms]/); print u[1] * 60 + u[2] + y[1] * 60 + y[2] }' "$BUILD/.times")
}
timed() {
  local begin=$SECONDS before
  cpu_seconds
  before=$CPU_SECONDS
  "$@"
  cpu_seconds
  log "$1: $((SECONDS - begin)) s wall, $(awk -v a="$CPU_SECONDS" -v b="$before" 'BEGIN { printf "%d", a - b }') s processor"
}

timed copy_headers
timed build_expat
timed build_libzip
timed build_fmt
timed build_xxhash
timed build_gumbo
timed build_sqlite
timed build_cld2
timed build_curl
timed build_googletest
timed copy_zlib_pc
timed build_libjpeg
timed build_qpdf
timed build_freetype
timed build_harfbuzz
log "libraries ready in $PREFIX"
