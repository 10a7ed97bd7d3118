#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need. Safe to run again. Extra
# sets by name, any number: sanitizers, fuzz, windows.
set -euo pipefail
EXTRAS=" $* "
want() { [[ $EXTRAS == *" $1 "* ]]; }

PACKAGES=(
  g++ cmake ninja-build pkg-config git
  nlohmann-json3-dev libzip-dev libexpat1-dev libcld2-dev libicu-dev libfmt-dev
  libsqlite3-dev libxxhash-dev libcli11-dev libcurl4-openssl-dev libssl-dev libgumbo-dev
  libgtest-dev libgmock-dev
  libqpdf-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev
  # Fonts the PDF tests set text in: Latin, Cyrillic, Hebrew and Arabic (DejaVu), Devanagari,
  # Thai and Japanese, all with TrueType outlines; and the CJK fonts other packages bring
  # (Droid Sans Fallback with Ghostscript, Noto CJK with CFF outlines), which the tests run
  # with and without, as users have them.
  fonts-dejavu-core fonts-lohit-deva fonts-tlwg-loma-ttf fonts-sawarabi-gothic
  fonts-droid-fallback fonts-noto-cjk
  # A font for every other script a target language is written in (README, "Formats").
  fonts-lohit-beng-bengali fonts-lohit-gujr fonts-lohit-guru fonts-lohit-knda fonts-lohit-mlym
  fonts-lohit-taml fonts-lohit-telu fonts-wqy-microhei fonts-nanum
  python3 python3-numpy
  pandoc libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  python3-docx python3-openpyxl
  # The PDF tests' validators: qpdf --check and poppler's pdftotext, pdffonts, pdfimages,
  # pdftoppm (test oracles only; nothing links them).
  qpdf poppler-utils
  # The validators and fixture makers of the EPUB, PO, XLIFF, ASS and glossary tests: epubcheck,
  # gettext (xgettext, msginit, msgfmt -c), xmllint, ffmpeg reading the subtitles back, and
  # translate-toolkit (csv2tbx, and reading PO files back field by field).
  epubcheck gettext libxml2-utils ffmpeg translate-toolkit
  # The Debian package: cpack's dependency list (dpkg-shlibdeps, file) and its check (lintian).
  dpkg-dev file lintian
)
# The sanitizer builds (the asan and tsan presets) and scripts/fuzz.sh: clang with its
# sanitizer runtimes and libFuzzer (clang 19 is the first whose C++23 mode offers
# std::expected with this libstdc++). It compiles the instrumented trees in about 60% of
# g++'s time. Its llvm-symbolizer names the functions in reports: the suppressions of
# ThreadSanitizer match those names.
if want fuzz || want sanitizers; then
  PACKAGES+=(clang-19 libclang-rt-19-dev llvm-19)
fi
# scripts/build-windows.sh: the mingw-w64 cross compilers (posix threads, for std::thread),
# Windows zlib, Wine to run the results, and what building the other libraries from their
# Debian source packages takes (dpkg-source, tclsh for SQLite's single-file form, zip).
if want windows; then
  PACKAGES+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wine64 dpkg-dev tcl zip)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (a newer build is often preinstalled); Debian's
# npm would conflict with it, so it is only installed where there is no node or npm at all.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo
# The Windows build takes its libraries' sources from Debian (apt-get source): add deb-src
# entries beside the binary ones the machine already has.
if want windows && ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null |
  grep -q '^Sources$'; then
  for list in /etc/apt/sources.list.d/*.sources; do
    [[ -f $list && $list != *-src.sources ]] || continue
    sed 's/^Types: deb$/Types: deb-src/' "$list" | $SUDO tee "${list%.sources}-src.sources" >/dev/null
  done
  if [[ -f /etc/apt/sources.list ]] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      $SUDO tee /etc/apt/sources.list.d/quorvel-src.list >/dev/null
  fi
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
