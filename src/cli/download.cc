/*
 * Runs blocking libcurl transfers, either into a partial file on disk or into a string in memory.
 * For a file, libcurl calls back with headers, body chunks and progress, and the three callbacks
 * work on one Transfer record that must outlive the handle. The first body chunk settles where
 * writing starts, because only the answer's status tells whether the server honoured the range.
 * Afterwards the progress line is wiped, the file is synced and closed, and the curl code and HTTP
 * status become a result or a sentence for the user.
 */
#include "cli/download.h"

#include <curl/curl.h>
#include <fmt/core.h>

#include <chrono>
#include <memory>

#include "cli/progress_bar.h"
#include "cli/time_left.h"
#include "platform/files.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A download that moves less than this for this long counts as stalled.
constexpr long STALL_BYTES_PER_SECOND = 1;
// Also quoted in the timeout message of failure_text, so the text follows a change here.
constexpr long STALL_SECONDS = 60;
// A hub's listing of one repository is a few KiB; more is not a listing.
constexpr std::size_t MAX_TEXT_BYTES = 8u << 20;

std::string mib(double bytes) {
  return fmt::format("{:.1f} MiB", bytes / (1 << 20));
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// libcurl's global state, set up for the life of one transfer.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

// What the transfer callbacks share: the open partial file, the progress line, the
// checksum the server states.
struct Transfer {
  CURL* curl = nullptr;
  GrowingFile* file = nullptr;
  bool placed = false;  // the file offset suits the answer
  std::stop_token stop;
  std::FILE* err = nullptr;
  bool terminal = false;
  // Stays 0 until on_data has placed the file offset. libcurl counts only the bytes of this
  // transfer, so draw adds this to show the whole file.
  curl_off_t resumed_from = 0;
  Clock::time_point started = Clock::now();
  Clock::time_point drawn{};
  TimeLeft time_left;
  bool shown = false;
  std::optional<std::string> sha256;

  void draw(curl_off_t now_bytes, curl_off_t total_bytes) {
    // No bytes yet means no rate to show, so the line first appears once data has arrived.
    if (now_bytes == 0) return;
    const auto now = Clock::now();
    if (now - drawn < (terminal ? std::chrono::milliseconds(200) : std::chrono::seconds(10)))
      return;
    drawn = now;
    time_left.add(now - started, static_cast<double>(now_bytes));
    // With 300 MiB kept from an earlier run and 100 of the remaining 700 MiB received, this shows
    // 400.0 MiB of 1000.0 MiB. The speed below divides only the new 100 MiB by the elapsed time.
    const double done = static_cast<double>(resumed_from + now_bytes);
    // libcurl passes 0 while the length is unknown; total then stays 0, and both the "of" part and
    // the time left are dropped.
    const double total = total_bytes > 0 ? static_cast<double>(resumed_from + total_bytes) : 0;
    const double seconds = std::chrono::duration<double>(now - started).count();
    std::string text = total > 0 ? fmt::format("{} of {}", mib(done), mib(total)) : mib(done);
    if (seconds > 0) text += fmt::format(", {}/s", mib(static_cast<double>(now_bytes) / seconds));
    // Fed with this transfer's own bytes, like the samples added above; mixing in resumed_from
    // would make the rate look far too high.
    const auto left = time_left.seconds_left(now - started, static_cast<double>(total_bytes));
    if (left && total > done) {
      text += fmt::format(
          ", {} left", format_duration(std::chrono::seconds(static_cast<long long>(*left + 0.5))));
    }
    if (terminal) {
      // The carriage return goes back to the line's start and the escape erases to its end, so a
      // shorter text leaves no remains of a longer one.
      std::fprintf(err, "\rdownloading %s\x1b[K", text.c_str());
      shown = true;
    } else {
      std::fprintf(err, "downloading %s\n", text.c_str());
    }
    std::fflush(err);
  }
  void close() {
    if (shown) std::fputs("\r\x1b[K", err);
    shown = false;
  }
};

// Returning fewer bytes than offered makes libcurl end the transfer with CURLE_WRITE_ERROR; a stop
// request, a failed seek or truncate and a failed write all end it that way.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->stop.stop_requested()) return 0;
  // The final answer decides where its body goes (redirects come before it): after what is
  // there for a partial answer, from the start when the server sends the whole file.
  if (!transfer->placed) {
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    // With 1000 bytes held, a 206 leaves the offset at 1000 and sets resumed_from to 1000. Another
    // status empties the file and sets 0, since its body starts at the first byte again.
    auto at = status == 206 ? transfer->file->seek_end() : Result<std::uint64_t>(0);
    if (!at || (status != 206 && !transfer->file->truncate())) return 0;
    transfer->resumed_from = static_cast<curl_off_t>(*at);
    transfer->placed = true;
  }
  return transfer->file->write({data, bytes}) ? bytes : 0;
}

// Takes lower-case digits only, so on_header lowers the value before asking.
bool is_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A model hub states the file's sha256 as the ETag of its large files (X-Linked-ETag on the
// answer that redirects to the storage, ETag otherwise); other ETags are no checksum.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  const auto colon = line.find(':');
  // Status lines and the blank line that ends the headers have no colon. They must still be
  // reported as consumed, or libcurl aborts the transfer.
  if (colon == std::string_view::npos) return size * count;
  const std::string name = ascii_lower(line.substr(0, colon));
  if (name != "etag" && name != "x-linked-etag") return size * count;
  std::string value = ascii_lower(trim(line.substr(colon + 1)));
  // The value is already in lower case, so this also catches W/. A header value W/"3f..." becomes
  // "3f..." here and bare 3f... below.
  if (value.starts_with("w/")) value.erase(0, 2);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  // Headers of every answer on the redirect path pass here. X-Linked-ETag replaces whatever was
  // found, while a plain ETag counts only when nothing was found before it.
  if (is_sha256(value) && (name == "x-linked-etag" || !transfer->sha256)) transfer->sha256 = value;
  return size * count;
}

// libcurl calls this even while no data flows, so a stop is noticed on a silent connection where
// on_data would not run. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->stop.stop_requested()) return 1;
  transfer->draw(now, total);
  return 0;
}

// The effective URL is the last one used, so after a redirect the message names the host that
// really failed. The pointer belongs to the handle, hence the copy, made while the handle lives.
std::string host_of(CURL* curl) {
  char* url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
  std::string_view host = url ? url : "";
  if (auto scheme = host.find("://"); scheme != std::string_view::npos)
    host.remove_prefix(scheme + 3);
  return std::string(host.substr(0, host.find_first_of("/?#")));
}

// Why a transfer failed, as a user can act on it; libcurl's own text only as the last resort.
std::string failure_text(CURLcode code, long status, const std::string& host) {
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
      if (status == 404) return "the server has no file at that address (HTTP 404)";
      if (status == 401 || status == 403) {
        return fmt::format(
            "the server refused access (HTTP {}); the model may need a sign-in "
            "and accepted terms on the hub",
            status);
      }
      return fmt::format("the server answered HTTP {}", status);
    case CURLE_COULDNT_RESOLVE_HOST:
      return fmt::format("cannot find the host {} (check the address and the network)", host);
    case CURLE_COULDNT_CONNECT:
      return fmt::format("cannot connect to {}", host);
    case CURLE_OPERATION_TIMEDOUT:
      return fmt::format("nothing arrived for {} seconds", STALL_SECONDS);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
      return "the connection was cut";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      return fmt::format("no secure connection to {} could be made", host);
    case CURLE_TOO_MANY_REDIRECTS:
      return "the server redirects in a loop";
    case CURLE_WRITE_ERROR:
      return "the file could not be written (is the disk full?)";
    default:
      return fmt::format("the transfer failed ({})", curl_easy_strerror(code));
  }
}

// The options every transfer shares.
void set_common(CURL* curl, const std::string& url) {
  // libcurl copies string options, so the caller's string need not outlive this call.
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Model hubs redirect once or twice, to a storage host; a loop ends here.
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Without this the body of an error page would reach on_data, which would truncate the partial
  // file and store the page in it. It also turns a 416 into the error code that download looks
  // for.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Together with the time below this ends a stalled transfer as CURLE_OPERATION_TIMEDOUT. No
  // limit is set on the total time, so a slow but moving download may run for hours.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, STALL_BYTES_PER_SECOND);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
}

void set_transfer(CURL* curl, Transfer& transfer) {
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // Progress is off by default, and on_progress would never be called.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  transfer.curl = curl;
}

}  // namespace

Downloaded download(const std::string& url, const fs::path& partial, std::stop_token stop,
                    std::FILE* err, bool terminal) {
  std::error_code error;
  // If the size cannot be read, the error value turns into -1 in this cast; no range is then asked
  // for and the download starts over.
  const curl_off_t from =
      fs::exists(partial, error) ? static_cast<curl_off_t>(fs::file_size(partial, error)) : 0;
  auto file = GrowingFile::open(partial);
  if (!file) return {.failure = file.error().message};
  // Declared before the handle, so that it is destroyed after it: global cleanup must follow
  // curl_easy_cleanup. The file and the Transfer also outlive the handle that points to them.
  CurlGlobal global;
  Transfer transfer{.file = &*file, .stop = stop, .err = err, .terminal = terminal};
  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  set_common(curl.get(), url);
  set_transfer(curl.get(), transfer);
  transfer.time_left.add({}, 0);
  // 1000 bytes held give "1000-", everything from offset 1000 on. A server may ignore the range
  // and send the whole file, which on_data handles.
  if (from > 0) curl_easy_setopt(curl.get(), CURLOPT_RANGE, fmt::format("{}-", from).c_str());
  const CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  transfer.close();
  Downloaded got{.sha256 = transfer.sha256};
  // Asking for "1000-" of a file of exactly 1000 bytes gets a 416. This is neither ok nor a
  // failure text; the caller has to check what the partial file holds.
  got.nothing_more = code == CURLE_HTTP_RETURNED_ERROR && status == 416;
  got.ok = code == CURLE_OK;
  if (!got.ok && !got.nothing_more) got.failure = failure_text(code, status, host_of(curl.get()));
  // Runs after a failed transfer too, since the kept bytes serve the next run. A sync error
  // replaces the result only when the transfer had worked, so it never hides the first reason.
  if (auto synced = file->sync_and_close(); !synced && got.ok) {
    got = {.failure = synced.error().message};
  }
  return got;
}

Result<std::string> fetch_text(const std::string& url) {
  CurlGlobal global;
  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  set_common(curl.get(), url);
  std::string body;
  using Sink = size_t (*)(char*, size_t, size_t, void*);
  // curl_easy_setopt is variadic and converts nothing, so the lambda must become a plain function
  // pointer first.
  Sink sink = [](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* text = static_cast<std::string*>(user);
    // A chunk that would pass the limit is refused whole, which ends the transfer; exactly 8 MiB
    // still fits.
    if (text->size() + size * count > MAX_TEXT_BYTES) return 0;
    text->append(data, size * count);
    return size * count;
  };
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_OK) return body;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return fail(ErrorKind::io, fmt::format("reading {} failed: {}", url,
                                         failure_text(code, status, host_of(curl.get()))));
}

}  // namespace quorvel
