# The Debian package (`cpack -G DEB` in the build folder): quorvel-translate_<version>_<arch>.deb
# with both programs in /usr/bin, the engine in /usr/lib/quorvel-translate/engine, the man pages, and
# the copyright file and changelog where Debian keeps them. The same files go into every Linux
# install, so `cmake --install` and the tarball carry the man pages and licence too.

# Man pages and the changelog, compressed as Debian wants them (no name or time in the header,
# so the same sources give the same bytes).
set(QUORVEL_PACKAGING "${CMAKE_SOURCE_DIR}/packaging")
set(quorvel_compressed)
foreach(source quorvel-translate.1 quorvel.1 changelog)
  configure_file("${QUORVEL_PACKAGING}/${source}" "${CMAKE_BINARY_DIR}/packaging/${source}" @ONLY)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/${source}.gz"
    COMMAND gzip -9nkf "${source}"
    DEPENDS "${CMAKE_BINARY_DIR}/packaging/${source}"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/packaging" VERBATIM)
  list(APPEND quorvel_compressed "${CMAKE_BINARY_DIR}/packaging/${source}.gz")
endforeach()
add_custom_target(packaging_docs ALL DEPENDS ${quorvel_compressed})

install(FILES "${CMAKE_BINARY_DIR}/packaging/quorvel-translate.1.gz"
  "${CMAKE_BINARY_DIR}/packaging/quorvel.1.gz" DESTINATION share/man/man1)
install(FILES "${QUORVEL_PACKAGING}/copyright" "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  "${CMAKE_SOURCE_DIR}/README.md" DESTINATION share/doc/quorvel-translate)

set(CPACK_PACKAGE_VENDOR "The Quorvel Translate developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MCP server and CLI that translate documents locally")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvel Translate developers <dev@quorvel-translate.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quorvel-translate is a Model Context Protocol server that AI agent hosts start
to translate DOCX, PPTX, XLSX, ODT, ODS, ODP, SRT, VTT, TXT, Markdown and PDF
files, and short texts, into 38 languages, keeping their formatting. quorvel
runs the same translations from a terminal. Translation runs on a local GGUF
model through the bundled llama.cpp libraries, or on llama.cpp servers.")
# Depends from what the programs and the engine link (dpkg-shlibdeps); the engine's libraries
# find each other beside themselves (their run path is $ORIGIN).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A font for each script the target languages are written in, so that PDFs can be set in
# them (the README's table in "Formats").
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-lohit-deva, fonts-lohit-beng-bengali, \
fonts-lohit-gujr, fonts-lohit-guru, fonts-lohit-knda, fonts-lohit-mlym, fonts-lohit-taml, \
fonts-lohit-telu, fonts-tlwg-loma-ttf, fonts-sawarabi-gothic, fonts-wqy-microhei, fonts-nanum")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
