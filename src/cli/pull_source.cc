/*
 * Turns the source a user typed into a local path, a download address or a hub listing to consult,
 * without touching disk or network itself. A hub name with a quantization takes two steps: parsing
 * yields the listing's address, and once the caller has fetched that text, choose_quant_file picks
 * a file name for the caller to append to resolve_base. Names that go into a hub address are
 * checked piece by piece first, because they are inserted without escaping.
 */
#include "cli/pull_source.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "platform/text.h"

namespace quorvel {

namespace {

// Letters, digits and ".-_": what the hub allows in owner and repository names.
bool is_hub_name(std::string_view name) {
  // The dots pass the character test below, but as path steps they would point the address
  // somewhere else.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

// A file name inside a repository: names as above, joined by "/".
bool is_hub_file(std::string_view file) {
  // Checks one piece per round: "q4/a.gguf" tests "q4", then "a.gguf". A doubled, leading or
  // trailing slash leaves an empty piece, which is_hub_name refuses.
  while (true) {
    const auto slash = file.find('/');
    if (!is_hub_name(file.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    file.remove_prefix(slash + 1);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting this bit lowers an ASCII letter, so 'A' and 'a' both give 10; digits have already
  // returned.
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "file:///a%20b" → "/a b"; nothing for another host or a broken escape.
std::optional<std::string> file_url_path(std::string_view url) {
  url.remove_prefix(7);  // "file://"
  // Removes nine of the ten characters matched: the slash stays as the start of the path. Another
  // host leaves no leading slash and is refused next.
  if (url.starts_with("localhost/")) url.remove_prefix(9);
  if (!url.starts_with('/')) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      path += url[i];
      continue;
    }
    // Both digits must lie inside the text, so a path that ends in "%2" is refused.
    if (i + 2 >= url.size() || hex_value(url[i + 1]) < 0 || hex_value(url[i + 2]) < 0) {
      return std::nullopt;
    }
    // "%20" gives 2 * 16 + 0 = 32, a space. Escapes are decoded byte by byte, so a UTF-8 letter
    // may take several of them.
    path += static_cast<char>(hex_value(url[i + 1]) * 16 + hex_value(url[i + 2]));
    i += 2;
  }
  return path;
}

// Slashes at the end of the hub address go first, as the formats below add their own.
Result<PullSource> parse_hub_name(std::string_view name, std::string hub) {
  while (hub.ends_with('/')) hub.pop_back();
  const auto bad = [&] {
    return fail(ErrorKind::invalid_argument,
                fmt::format("hf:{} is not a model hub name: write hf:OWNER/REPO/FILE.gguf or "
                            "hf:OWNER/REPO:QUANT (such as hf:someone/some-model-GGUF:Q4_K_M)",
                            name));
  };
  const auto slash = name.find('/');
  if (slash == std::string_view::npos || !is_hub_name(name.substr(0, slash))) return bad();
  const std::string_view owner = name.substr(0, slash);
  std::string_view rest = name.substr(slash + 1);
  PullSource source;
  // A second slash means a file is named: "me/model/q4/a.gguf" splits into owner "me", repository
  // "model" and file "q4/a.gguf". Without one, the rest must be REPO:QUANT.
  if (const auto file = rest.find('/'); file != std::string_view::npos) {
    if (!is_hub_name(rest.substr(0, file)) || !is_hub_file(rest.substr(file + 1))) return bad();
    source.url = fmt::format("{}/{}/{}/resolve/main/{}", hub, owner, rest.substr(0, file),
                             rest.substr(file + 1));
    return source;
  }
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos || !is_hub_name(rest.substr(0, colon)) ||
      !is_hub_name(rest.substr(colon + 1))) {
    return bad();
  }
  source.kind = PullSource::Kind::hub_quant;
  source.repo = fmt::format("{}/{}", owner, rest.substr(0, colon));
  source.quant = std::string(rest.substr(colon + 1));
  // This is the address of the listing, not of a model. The base below ends in a slash so that the
  // chosen file name can follow directly.
  source.url = fmt::format("{}/api/models/{}", hub, source.repo);
  source.resolve_base = fmt::format("{}/{}/resolve/main/", hub, source.repo);
  return source;
}

}  // namespace

Result<PullSource> parse_pull_source(const std::string& source, std::string hub) {
  // Tested before the schemes, so whatever starts with "hf:" is judged as a hub name and never as
  // a path.
  if (source.starts_with("hf:")) return parse_hub_name(std::string_view(source).substr(3), hub);
  const std::string scheme = ascii_lower(source.substr(0, source.find("://")));
  if (scheme == "http" || scheme == "https") return PullSource{.url = source};
  if (scheme == "file") {
    auto path = file_url_path(source);
    if (!path) {
      return fail(ErrorKind::invalid_argument,
                  fmt::format("{} names no file on this machine (write file:///path/to/model.gguf)",
                              source));
    }
    return PullSource{.kind = PullSource::Kind::file, .file = path_from_utf8(*path)};
  }
  // An unsupported scheme is named as such here; otherwise it would be taken for a file name and
  // reported as missing.
  if (source.find("://") != std::string::npos) {
    return fail(
        ErrorKind::invalid_argument,
        fmt::format("{}: only http://, https:// and file:// addresses can be pulled", source));
  }
  return PullSource{.kind = PullSource::Kind::file, .file = path_from_utf8(source)};
}

Result<std::string> choose_quant_file(const std::string& listing, const PullSource& source) {
  // With exceptions off, broken JSON comes back as a discarded value. The key is tested before it
  // is read, because reading a missing key of a const object is undefined.
  const auto json = nlohmann::json::parse(listing, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("siblings") ||
      !json["siblings"].is_array()) {
    return fail(ErrorKind::format,
                fmt::format("the hub's listing of {} is not one it would send", source.repo));
  }
  const std::string quant = ascii_lower(source.quant);
  std::string chosen;
  std::string models;
  for (const auto& sibling : json["siblings"]) {
    if (!sibling.is_object() || !sibling.contains("rfilename") ||
        !sibling["rfilename"].is_string()) {
      continue;
    }
    const std::string name = sibling["rfilename"].get<std::string>();
    const std::string lower = ascii_lower(name);
    if (!lower.ends_with(".gguf") || lower.find("mmproj") != std::string::npos) continue;
    // Collects every model name, matching or not, so that the error at the end can show what there
    // is to choose from.
    models += (models.empty() ? "" : ", ") + name;
    // The name comes from the server and ends up in an address, so it has to pass the same check
    // as a typed one.
    if (lower.find(quant) == std::string::npos || !is_hub_file(name)) continue;
    // The shortest match wins, and the first of equal length: for Q4_K_M, "m-Q4_K_M.gguf" (13
    // characters) beats "m-it-Q4_K_M.gguf" (16).
    if (chosen.empty() || name.size() < chosen.size()) chosen = name;
  }
  if (!chosen.empty()) return chosen;
  if (models.empty()) {
    return fail(ErrorKind::not_found, fmt::format("{} holds no GGUF model file", source.repo));
  }
  return fail(ErrorKind::not_found, fmt::format("no GGUF file of {} has {} in its name; it has: {}",
                                                source.repo, source.quant, models));
}

}  // namespace quorvel
