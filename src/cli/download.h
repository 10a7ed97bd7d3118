#pragma once
// HTTP transfers for `quorvel model pull`: a file fetched into a partial file that grows across
// runs (a range request continues it), and a small text fetched into memory. Failures are
// told in our words. One transfer at a time per thread.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/error.h"

namespace quorvel {

struct Downloaded {
  bool ok = false;
  /// The server had nothing past what the partial file holds (it answered a range with 416).
  bool nothing_more = false;
  std::string failure;                // why it failed, in our words
  std::optional<std::string> sha256;  // a checksum the server stated (a sha256 ETag)
};

/// Fetches `url` into `partial`, from its end on when it holds anything. Draws a progress
/// line on `err` (in place when `terminal`). Ends early when `stop` is requested.
Downloaded download(const std::string& url, const std::filesystem::path& partial,
                    std::stop_token stop, std::FILE* err, bool terminal);

/// The body of `url`, at most a few MiB.
Result<std::string> fetch_text(const std::string& url);

}  // namespace quorvel
