#pragma once
// EPUB 2 and 3 books: a zip package whose package document (found through
// META-INF/container.xml) lists the XHTML documents. Those are read by the HTML reader in
// XML mode, in reading order, then the other XHTML documents (the navigation); the package
// document's title and description and the NCX table of contents are translated too. The
// language (dc:language, the documents' lang and xml:lang) becomes the target; every other
// entry is copied byte for byte, mimetype first and uncompressed.

#include "translation/doc/package/package.h"

namespace quorvel {

extern const PackageFormat EPUB_FORMAT;

/// The part readers, for tests and fuzzing.
extern const PartReader EPUB_XHTML_PART;
extern const PartReader EPUB_OPF_PART;
extern const PartReader EPUB_NCX_PART;

}  // namespace quorvel
