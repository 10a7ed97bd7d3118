#pragma once
// Word documents (DOCX packages): word/document.xml, the headers and footers (each group
// sorted byte-wise by name), footnotes, endnotes and comments. Every <w:p> of those parts is
// a paragraph of runs, hyperlinks and fields, read by the shared paragraph reader
// (package/paragraphs.h) with one slot per <w:t> element: write-back rewrites only the
// translated paragraphs and leaves every other byte alone.

#include "translation/doc/package/package.h"

namespace quorvel {

extern const PackageFormat DOCX_FORMAT;

/// The part reader of every text part, for tests and fuzzing.
extern const PartReader DOCX_PART;

}  // namespace quorvel
