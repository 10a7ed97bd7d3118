#pragma once
// Decoding a stream's data with a bound on its decoded size, so that a small compressed
// stream cannot expand into gigabytes. Only the thread that owns the stream's QPDF may call.

#include <cstddef>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

#include "platform/error.h"

namespace quorvel::pdf {

/// The decoded bytes of `stream`. Fails with ErrorKind::limit once they pass `max_bytes`
/// (decoding stops there); a stream whose filters cannot be undone yields what decoded
/// before the failure, perhaps nothing. Throws what qpdf throws on a damaged file.
Result<std::string> stream_data(QPDFObjectHandle stream, std::size_t max_bytes);

/// A page's content: its /Contents stream, or the streams of its /Contents array joined by
/// line breaks (an operation never spans two of them), at most `max_bytes` in all.
Result<std::string> page_content(QPDFObjectHandle page, std::size_t max_bytes);

}  // namespace quorvel::pdf
