#pragma once
// Decoding a stream's data with a bound on its decoded size, so that a small compressed
// stream cannot expand into gigabytes. Only the thread that owns the stream's QPDF may call.

#include <cstddef>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

#include "platform/error.h"

namespace quorvel::pdf {

struct StreamData {
  std::string bytes;
  bool complete = true;  // false when a filter failed part way: `bytes` is what came before
};

/// The decoded data of `stream` (empty for anything but a stream). Fails with
/// ErrorKind::limit once it passes `max_bytes` (decoding stops there). Throws what qpdf
/// throws on a damaged file.
Result<StreamData> stream_data(QPDFObjectHandle stream, std::size_t max_bytes);

/// At most the first `max_bytes` of the decoded data, whatever the rest holds.
std::string stream_prefix(QPDFObjectHandle stream, std::size_t max_bytes);

/// A page's content: its /Contents stream, or the streams of its /Contents array joined by
/// line breaks (an operation never spans two of them), at most `max_bytes` in all.
Result<StreamData> page_content(QPDFObjectHandle page, std::size_t max_bytes);

}  // namespace quorvel::pdf
