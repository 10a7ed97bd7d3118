#include "cli/model_pull.h"

#include <fmt/core.h>

#include <cctype>
#include <fstream>

#include "cli/download.h"
#include "cli/pull_source.h"
#include "cli/translate_command.h"
#include "engine/discovery.h"
#include "engine/gguf_header.h"
#include "platform/digest.h"
#include "platform/paths.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

std::string mib(double bytes) {
  return fmt::format("{:.1f} MiB", bytes / (1 << 20));
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void advise(std::FILE* out, const std::optional<fs::path>& place) {
  std::fprintf(
      out,
      "The default model is %s: TranslateGemma 4B in GGUF form, quantized to Q4_K_M, about "
      "2.5 GB (and about 5 GiB of memory while translating).\n"
      "Find it on a GGUF model hub (search for \"translategemma-4b-it GGUF\"), then run\n"
      "  quorvel model pull hf:OWNER/REPO:Q4_K_M\n"
      "  quorvel model pull <download address> [--sha256 <checksum the hub shows>]\n"
      "  quorvel model pull <a GGUF file you already have>\n"
      "or put the file at %s yourself.\n",
      MODEL_FILE_NAME,
      place ? path_to_utf8(*place).c_str() : "<data folder>/com.quorvel.translate/models/");
}

// Keeps the address a partial download came from beside it, so that a part of another
// file is never continued: a part from another address goes first.
void remember_source(const fs::path& partial, const fs::path& source, const std::string& url) {
  std::error_code error;
  std::ifstream known(source);
  std::string known_url;
  if (!std::getline(known, known_url) || known_url != url) fs::remove(partial, error);
  std::ofstream(source) << url << "\n";
}

// Whatever happens to the download, the address goes when the part does.
struct ForgetSource {
  const fs::path& partial;
  const fs::path& source;
  ~ForgetSource() {
    std::error_code ignored;
    if (!fs::exists(partial, ignored)) fs::remove(source, ignored);
  }
};

// Says why the download failed; the part stays for the next run when it holds anything.
void report_failure(const std::string& url, const Downloaded& got, const fs::path& partial,
                    std::FILE* err) {
  std::error_code error;
  const auto kept = fs::exists(partial, error) ? fs::file_size(partial, error) : 0;
  if (kept == 0) fs::remove(partial, error);  // nothing worth resuming
  std::fprintf(err, "downloading %s failed: %s%s\n", url.c_str(), got.failure.c_str(),
               kept > 0 ? fmt::format("; {} kept, run the same command again to resume",
                                      mib(static_cast<double>(kept)))
                              .c_str()
                        : "");
}

// `file` has the checksum `expected` (when there is one) and is a GGUF model; otherwise the
// reason is said, with `then` (what became of the file).
bool check_model(const fs::path& file, const std::optional<std::string>& expected,
                 const std::string& shown, const char* then, std::FILE* err) {
  if (expected) {
    const std::string actual = file_sha256(file);
    if (actual != lower(*expected)) {
      std::fprintf(err, "checksum mismatch: expected %s, got %s; %s\n", lower(*expected).c_str(),
                   actual.c_str(), then);
      return false;
    }
  }
  if (auto header = read_gguf_header(path_to_utf8(file)); !header) {
    std::fprintf(err, "%s is not a GGUF model; %s\n", shown.c_str(), then);
    return false;
  }
  return true;
}

// The checked part takes the model's name.
int install(const fs::path& partial, const fs::path& place, std::FILE* out, std::FILE* err) {
  std::error_code error;
  fs::rename(partial, place, error);
  if (error) {
    std::fprintf(err, "writing %s: %s\n", path_to_utf8(place).c_str(), error.message().c_str());
    return EXIT_FAILED;
  }
  std::fprintf(out, "Wrote %s (%s)\n", path_to_utf8(place).c_str(),
               mib(static_cast<double>(fs::file_size(place, error))).c_str());
  return 0;
}

// A model file on this machine: checked, then linked (or, across file systems, copied) beside
// the model's place and renamed over it.
int install_file(const fs::path& file, const PullOptions& options, const fs::path& place,
                 std::FILE* out, std::FILE* err) {
  const std::string shown = path_to_utf8(file);
  if (!is_regular_file_at(file)) {
    std::fprintf(err, "no file at %s\n", shown.c_str());
    return EXIT_FAILED;
  }
  if (!check_model(file, options.sha256, shown, "nothing was installed", err)) return EXIT_FAILED;
  const fs::path partial = fs::path(place) += ".part";
  std::error_code error;
  fs::remove(partial, error);
  fs::remove(fs::path(place) += ".part.url", error);
  fs::create_hard_link(file, partial, error);
  if (error) {
    error.clear();
    fs::copy_file(file, partial, error);
  }
  if (error) {
    fs::remove(partial, error);
    std::fprintf(err, "copying %s to %s failed: %s\n", shown.c_str(),
                 path_to_utf8(place.parent_path()).c_str(), error.message().c_str());
    return EXIT_FAILED;
  }
  return install(partial, place, out, err);
}

// The download address of a hub name with a quantization: the listing says which file.
std::optional<std::string> resolve_quant(const PullSource& source, std::FILE* out, std::FILE* err) {
  auto listing = fetch_text(source.url);
  if (!listing) {
    std::fprintf(err, "%s\n", listing.error().message.c_str());
    return std::nullopt;
  }
  auto file = choose_quant_file(*listing, source);
  if (!file) {
    std::fprintf(err, "%s\n", file.error().message.c_str());
    return std::nullopt;
  }
  std::fprintf(out, "%s:%s is %s\n", source.repo.c_str(), source.quant.c_str(), file->c_str());
  std::fflush(out);
  return source.resolve_base + *file;
}

int download_model(const std::string& url, const PullOptions& options, const fs::path& place,
                   std::stop_token stop, std::FILE* out, std::FILE* err, bool terminal) {
  // A fixed name beside the model, so that the next run finds what this one got.
  const fs::path partial = fs::path(place) += ".part";
  const fs::path source = fs::path(place) += ".part.url";
  remember_source(partial, source, url);
  ForgetSource forget{partial, source};
  Downloaded got = download(url, partial, stop, err, terminal);
  if (stop.stop_requested()) {
    std::fprintf(err, "stopped; run the same command again to resume\n");
    return EXIT_STOPPED;
  }
  // A range past the end: what was there is already the whole file; the checks below say.
  if (!got.ok && !got.nothing_more) {
    report_failure(url, got, partial, err);
    return EXIT_FAILED;
  }
  // The checksum asked for wins over the one the server states.
  const auto expected = options.sha256 ? options.sha256 : got.sha256;
  if (!check_model(partial, expected, url, "the download was removed", err)) {
    std::error_code error;
    fs::remove(partial, error);
    return EXIT_FAILED;
  }
  return install(partial, place, out, err);
}

}  // namespace

int run_model_pull(const PullOptions& options, std::stop_token stop, std::FILE* out, std::FILE* err,
                   bool terminal) {
  const auto place = installed_model_path();
  if (!options.source) {
    advise(out, place);
    return 0;
  }
  auto source = parse_pull_source(*options.source, options.hub);
  if (!source) {
    std::fprintf(err, "%s\n", source.error().message.c_str());
    return EXIT_USAGE;
  }
  if (!place) {
    std::fprintf(err, "no per-user data folder (set HOME or XDG_DATA_HOME)\n");
    return EXIT_FAILED;
  }
  std::error_code error;
  fs::create_directories(place->parent_path(), error);
  if (source->kind == PullSource::Kind::file) {
    return install_file(source->file, options, *place, out, err);
  }
  std::string url = source->url;
  if (source->kind == PullSource::Kind::hub_quant) {
    auto resolved = resolve_quant(*source, out, err);
    if (!resolved) return EXIT_FAILED;
    url = *resolved;
  }
  return download_model(url, options, *place, stop, out, err, terminal);
}

}  // namespace quorvel
