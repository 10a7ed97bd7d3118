#pragma once
// What `quorvel model pull` was given, told apart: a file on this machine (a path or a
// file:// address), a download address, or a model hub name resolved against the hub's
// address (HF_ENDPOINT).

#include <filesystem>
#include <string>

#include "platform/error.h"

namespace quorvel {

/// The public hub, when HF_ENDPOINT names no other.
inline constexpr const char* DEFAULT_HUB_ENDPOINT = "https://huggingface.co";

struct PullSource {
  enum class Kind { file, url, hub_quant };
  Kind kind = Kind::url;
  std::filesystem::path file;  // Kind::file
  /// Kind::url: the download address. Kind::hub_quant: the hub's listing of the repository.
  std::string url;
  std::string quant;         // Kind::hub_quant: "Q4_K_M"
  std::string repo;          // Kind::hub_quant: "owner/repo"
  std::string resolve_base;  // Kind::hub_quant: "{hub}/{owner}/{repo}/resolve/main/"
};

/// `source` as one of the kinds above: "hf:OWNER/REPO/FILE.gguf" becomes
/// {hub}/OWNER/REPO/resolve/main/FILE.gguf, "hf:OWNER/REPO:QUANT" the listing
/// {hub}/api/models/OWNER/REPO; http:// and https:// addresses stay; anything else with "://"
/// is refused; the rest are paths.
Result<PullSource> parse_pull_source(const std::string& source, std::string hub);

/// The .gguf file of the hub's listing (its "siblings" JSON) whose name holds `quant` (in any
/// case); the shortest when several do, leaving out projector files.
Result<std::string> choose_quant_file(const std::string& listing, const PullSource& source);

}  // namespace quorvel
