#include "translation/doc/pdf/stream_data.h"

#include <algorithm>
#include <qpdf/Pipeline.hh>
#include <stdexcept>

namespace quorvel::pdf {
namespace {

Error too_large(std::size_t max_bytes) {
  std::string size = max_bytes >= (1u << 20) ? std::to_string(max_bytes >> 20) + " MB"
                                             : std::to_string(max_bytes) + " bytes";
  return Error{ErrorKind::limit, "a content stream or font decodes to more than " + size, {}};
}

struct TooLarge : std::runtime_error {
  TooLarge() : std::runtime_error("decoded stream too large") {}
};

/// Collects decoded bytes and stops the decoding, by throwing, once they pass the bound.
class BoundedSink : public Pipeline {
 public:
  BoundedSink(std::string& out, std::size_t max_bytes)
      : Pipeline("bounded sink", nullptr), out_(out), max_bytes_(max_bytes) {}

  void write(unsigned char const* data, size_t len) override {
    if (len > max_bytes_ - out_.size()) {
      // What fits stays: a prefix is all some readers want.
      out_.append(reinterpret_cast<const char*>(data), max_bytes_ - out_.size());
      over_ = true;
      throw TooLarge();
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  std::string& out_;
  std::size_t max_bytes_;
  bool over_ = false;
};

}  // namespace

namespace {

/// Decodes into `out` up to `max_bytes`; true when the data went past them.
bool decode(QPDFObjectHandle stream, std::size_t max_bytes, std::string& out, bool& complete) {
  BoundedSink sink(out, max_bytes);
  complete = false;
  try {
    // qpdf reports a failed decoding as a warning and a false result; a thrown TooLarge may
    // reach here or be swallowed the same way, so the sink's flag decides.
    bool filtered = false;
    complete = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
    auto filters = stream.getDict().getKey("/Filter");
    bool has_filters = filters.isName() || (filters.isArray() && filters.getArrayNItems() > 0);
    if (!filtered && has_filters) {
      // A filter qpdf does not undo here (an image codec): the bytes are no content.
      out.clear();
      complete = false;
    }
  } catch (const TooLarge&) {
  }
  return sink.over();
}

}  // namespace

Result<StreamData> stream_data(QPDFObjectHandle stream, std::size_t max_bytes) {
  StreamData data;
  if (!stream.isStream()) return data;
  if (decode(stream, max_bytes, data.bytes, data.complete)) {
    return std::unexpected(too_large(max_bytes));
  }
  return data;
}

std::string stream_prefix(QPDFObjectHandle stream, std::size_t max_bytes) {
  std::string out;
  bool complete = false;
  if (stream.isStream()) decode(stream, max_bytes, out, complete);
  return out;
}

Result<StreamData> page_content(QPDFObjectHandle page, std::size_t max_bytes) {
  auto contents = page.isDictionary() ? page.getKey("/Contents") : QPDFObjectHandle::newNull();
  if (!contents.isArray()) return stream_data(contents, max_bytes);
  StreamData joined;
  for (auto& stream : contents.getArrayAsVector()) {
    auto data = stream_data(stream, max_bytes - joined.bytes.size());
    if (!data) return std::unexpected(too_large(max_bytes));
    joined.bytes += data->bytes;
    joined.complete = joined.complete && data->complete;
    if (joined.bytes.size() < max_bytes) joined.bytes += '\n';
  }
  return joined;
}

std::unexpected<Error> DecodeBudget::spent() const {
  std::string size = total_ >= (1u << 20) ? std::to_string(total_ >> 20) + " MB"
                                          : std::to_string(total_) + " bytes";
  return fail(ErrorKind::limit, "its content and fonts decode to more than " + size);
}

Result<StreamData> DecodeBudget::page(QPDFObjectHandle page) {
  auto data = page_content(page, left_);
  if (!data) return spent();
  left_ -= data->bytes.size();
  return data;
}

Result<const StreamData*> DecodeBudget::form(QPDFObjectHandle form) {
  auto id = form.getObjGen();
  if (auto found = forms_.find(id); found != forms_.end()) return &found->second;
  auto data = stream_data(form, left_);
  if (!data) return spent();
  left_ -= data->bytes.size();
  return &forms_.insert_or_assign(id, std::move(*data)).first->second;
}

StreamData DecodeBudget::font_stream(QPDFObjectHandle stream) {
  auto data = stream_data(stream, left_);
  if (!data) {
    left_ = 0;
    return {{}, false};
  }
  left_ -= data->bytes.size();
  return std::move(*data);
}

std::string DecodeBudget::font_prefix(QPDFObjectHandle stream, std::size_t max_bytes) {
  std::string data = stream_prefix(stream, std::min(max_bytes, left_));
  left_ -= data.size();
  return data;
}

}  // namespace quorvel::pdf
