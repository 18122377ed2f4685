// libcurl transfers for the updater.
#include "http.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>

namespace tally::app::updater {
namespace {

// Bounds only the connection phase. No limit is set on the whole transfer, so a large package on a
// slow line may take as long as it needs while it stays above the low-speed limit.
constexpr long connect_timeout_s = 30;
// A transfer slower than 1 byte/s for a minute is taken as stalled instead of waiting forever.
constexpr long low_speed_time_s = 60;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// `error_buffer` must hold CURL_ERROR_SIZE bytes and outlive the handle, because libcurl keeps the
// pointer and writes to it during the transfer. Both callers declare the buffer before the handle,
// so it is destroyed after it.
[[nodiscard]] std::expected<CurlHandle, std::string> make_handle(const std::string& url, const std::string& ca_file,
                                                   char* error_buffer) {
  // Global initialisation must finish before a handle is made. Concurrent first callers wait in
  // call_once, and the stored result makes later calls fail the same way instead of trying again.
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return std::unexpected(std::string("Could not start the network library: ") + curl_easy_strerror(init));

  CurlHandle h(curl_easy_init());
  if (!h) return std::unexpected("Could not start the network library");
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only HTTPS, also after a redirect: a downgrade to plain HTTP would let anyone on the path
  // choose what the updater sees.
  if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK)
    return std::unexpected("The network library cannot restrict updates to HTTPS");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
    // CAINFO alone would leave libcurl's default certificate directory in use beside the given
    // bundle.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, low_speed_time_s);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Tallyvane-updater");
  return h;
}

// Refuses a body over `max_bytes` before the transfer when its length is announced; the write
// callbacks refuse the rest as it arrives.
void limit_size(CURL* c, std::uint64_t max_bytes) {
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
}

// Turns the outcome of a transfer into one text, trying the specific causes before the general
// one. `write_error` refers to the sink's own string, so after the transfer it holds whatever the
// write callback stored there.
[[nodiscard]] std::expected<void, std::string> perform(CURL* c, const char* error_buffer, const std::string& write_error,
                                         const std::string& too_large) {
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(too_large);
  if (rc == CURLE_WRITE_ERROR && !write_error.empty()) return std::unexpected(write_error);
  // The first address is checked before the transfer, so a refused protocol comes from a redirect.
  if (rc == CURLE_UNSUPPORTED_PROTOCOL)
    return std::unexpected("The update server redirected to an address that is not HTTPS");
  if (rc != CURLE_OK) {
    // libcurl does not fill the buffer for every error; the generic text for the code stands in
    // when it is empty.
    std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    return std::unexpected("Could not reach the update server: " + detail);
  }
  // An HTTP error such as 404 still counts as a completed transfer for libcurl, so the status is
  // checked separately. By then the error page has gone through the write callback, and callers
  // must discard what they received when this fails.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300)
    return std::unexpected("The update server answered with HTTP status " + std::to_string(status));
  return {};
}

[[nodiscard]] std::expected<void, std::string> require_https(const std::string& url) {
  if (!is_https_url(url)) return std::unexpected("The update address is not HTTPS: " + url);
  return {};
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() &&
         std::equal(scheme.begin(), scheme.end(), url.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

[[nodiscard]] std::expected<std::string, std::string> https_get_text(const std::string& url, const std::string& ca_file,
                                                       std::uint64_t max_bytes, const std::string& too_large) {
  if (auto ok = require_https(url); !ok) return std::unexpected(ok.error());
  char error_buffer[CURL_ERROR_SIZE] = {};
  auto h = make_handle(url, ca_file, error_buffer);
  if (!h) return std::unexpected(h.error());
  limit_size(h->get(), max_bytes);
  struct Sink {
    std::string body;
    std::uint64_t max_bytes;
    const std::string* too_large;
    std::string error;
  } sink{.body = {}, .max_bytes = max_bytes, .too_large = &too_large, .error = {}};
  // The unary plus turns the lambda into a plain function pointer. curl_easy_setopt is variadic
  // and would otherwise be handed the closure object. With no captures possible, the state travels
  // through WRITEDATA.
  auto on_data = +[](char* data, size_t size, size_t n, void* p) -> size_t {
    auto* s = static_cast<Sink*>(p);
    // Tested before appending, so the body never grows past the limit, while one of exactly that
    // size is accepted: with a limit of 10 and 8 bytes held, a chunk of 2 passes and a chunk of 3
    // is refused.
    if (s->body.size() + size * n > s->max_bytes) {
      s->error = *s->too_large;
      // Taking fewer bytes than offered makes libcurl abort with CURLE_WRITE_ERROR, which
      // `perform` replaces with the stored text.
      return 0;
    }
    s->body.append(data, size * n);
    return size * n;
  };
  curl_easy_setopt(h->get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h->get(), CURLOPT_WRITEDATA, &sink);
  if (auto ok = perform(h->get(), error_buffer, sink.error, too_large); !ok) return std::unexpected(ok.error());
  return std::move(sink.body);
}

// The caller keeps ownership of `fd`, which is not closed here. After a failure it may already
// hold part of the body.
[[nodiscard]] std::expected<void, std::string> https_get_to_fd(const std::string& url, const std::string& ca_file, int fd,
                                                 const ProgressFn& progress, std::uint64_t max_bytes,
                                                 const std::string& too_large) {
  if (auto ok = require_https(url); !ok) return std::unexpected(ok.error());
  char error_buffer[CURL_ERROR_SIZE] = {};
  auto h = make_handle(url, ca_file, error_buffer);
  if (!h) return std::unexpected(h.error());
  limit_size(h->get(), max_bytes);

  struct Sink {
    CURL* curl;
    int fd;
    const ProgressFn* progress;
    std::uint64_t max_bytes;
    const std::string* too_large;
    std::uint64_t written = 0;
    std::uint64_t reported = 0;
    std::string error;

    // Asked anew at each report, because the length is known only once the response headers are
    // in; libcurl gives -1 when the server announced none.
    std::optional<std::uint64_t> total() const {
      curl_off_t length = -1;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      return length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
    }
    void report(bool last) {
      // Skips a final report that would repeat the previous one. An empty body therefore reports
      // nothing, as both counters are still 0.
      if (!*progress || (last && reported == written)) return;
      // A page event per network chunk would flood the page: report every 1% or 256 KiB.
      auto t = total();
      // The larger of the two steps applies: a 50 MiB package reports every 524288 bytes (1%),
      // while for 10 MiB 1% is only 104857 bytes, so the 262144-byte floor is used. An unknown
      // total also uses the floor.
      std::uint64_t step = std::max<std::uint64_t>(t ? *t / 100 : 0, 256 * 1024);
      if (last || written - reported >= step || (t && written == *t)) {
        reported = written;
        (*progress)(written, t);
      }
    }
  } sink{.curl = h->get(), .fd = fd, .progress = &progress, .max_bytes = max_bytes, .too_large = &too_large,
         .written = 0, .reported = 0, .error = {}};

  auto on_data = +[](char* data, size_t size, size_t n, void* p) -> size_t {
    auto* s = static_cast<Sink*>(p);
    size_t left = size * n;
    if (s->written + left > s->max_bytes) {
      s->error = *s->too_large;
      return 0;
    }
    // write may take only part of the chunk, so the loop continues with the rest. `written` counts
    // the bytes the descriptor accepted, and both the size limit and the progress rely on it.
    while (left > 0) {
      ssize_t w = ::write(s->fd, data, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        s->error = std::string("Could not save the downloaded update: ") + std::strerror(errno);
        return 0;
      }
      data += w;
      left -= static_cast<size_t>(w);
      s->written += static_cast<std::uint64_t>(w);
    }
    s->report(false);
    return size * n;
  };
  curl_easy_setopt(h->get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h->get(), CURLOPT_WRITEDATA, &sink);
  if (auto ok = perform(h->get(), error_buffer, sink.error, too_large); !ok) return std::unexpected(ok.error());
  // Reports the bytes that came after the last full step. It is reached only when the transfer and
  // its HTTP status were both good.
  sink.report(true);
  return {};
}

}  // namespace tally::app::updater
