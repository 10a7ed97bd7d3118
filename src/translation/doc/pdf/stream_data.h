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

/// One page walk's decoding: the page's content, each form's content (decoded once however
/// often the page draws it) and the fonts' streams all come out of one byte budget, so that a
/// page drawing many forms or fonts costs no more than one large stream.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t bytes) : total_(bytes), left_(bytes) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  Result<StreamData> page(QPDFObjectHandle page);
  /// The form's decoded content; valid as long as the budget.
  Result<const StreamData*> form(QPDFObjectHandle form);
  /// A font's stream (nothing once the budget is spent).
  StreamData font_stream(QPDFObjectHandle stream);
  /// The first `max_bytes` of a font program.
  std::string font_prefix(QPDFObjectHandle stream, std::size_t max_bytes);

 private:
  std::unexpected<Error> spent() const;

  std::size_t total_, left_;
  std::map<QPDFObjGen, StreamData> forms_;
};

}  // namespace quorvel::pdf
