// The dev bridge's HTTP side. Every request passes the Host and Origin guard first, so a web page
// elsewhere (or a DNS name rebound to 127.0.0.1) can neither call commands nor load the page. The
// key is never handed out: scripts bring it in a header, and a browser proves itself once with
// the one-time token printed at start, which it exchanges for an HttpOnly cookie. Commands run
// one after the other on the bridge's own main thread, as they do in the window; task replies
// come back from the runtime's workers.
#include "dev_bridge.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include <httplib.h>
#include <sodium.h>

#include "tally/host/assets.hpp"
#include "tally/host/invoke_key.hpp"
#include "tally/host/request_json.hpp"
#include "tally/host/start_script.hpp"

namespace tally::devbridge {

using nlohmann::json;

namespace {

constexpr const char* key_header = "X-Tallyvane-Key";
constexpr const char* json_type = "application/json; charset=utf-8";

std::string random_nonce() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_ORIGINAL);
  return text;
}

// 16 random bytes as hex: safe in a URL and in a cookie as they are.
std::string random_secret() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char text[sizeof bytes * 2 + 1];
  sodium_bin2hex(text, sizeof text, bytes, sizeof bytes);
  return text;
}

// The value of cookie `name` in a Cookie header ("a=b; name=value"), or "".
std::string cookie_value(const std::string& header, std::string_view name) {
  std::string_view rest(header);
  while (!rest.empty()) {
    auto end = rest.find(';');
    auto pair = rest.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

// The start script goes in as the first element of <head>, before any of the page's scripts.
std::string with_start_script(std::string_view html, const std::string& script, const std::string& nonce) {
  std::string tag = "<script nonce=\"" + nonce + "\">" + script + "</script>";
  std::string lower(html);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = std::string::npos;
  for (auto pos = lower.find("<head"); pos != std::string::npos; pos = lower.find("<head", pos + 1)) {
    char next = pos + 5 < lower.size() ? lower[pos + 5] : '>';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      at = lower.find('>', pos);
      if (at != std::string::npos) ++at;
      break;
    }
  }
  if (at == std::string::npos) return tag + std::string(html);
  std::string out(html.substr(0, at));
  out += tag;
  out += html.substr(at);
  return out;
}

// The page's own files go out as they are: the library compresses a body of a text type on every
// request (Brotli took 2.5 s for the 1.35 MB script), which on loopback only delays the page. A
// body of known length from a provider it leaves alone, and the embedded bytes are not copied.
// `owner` keeps a body made for this request alive until it is sent.
void set_uncompressed(httplib::Response& res, std::string_view bytes, const std::string& type,
                      std::shared_ptr<const std::string> owner = nullptr) {
  res.set_content_provider(bytes.size(), type,
                           [bytes, owner](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
                           });
}

void forbid(httplib::Response& res, const char* why) {
  res.status = 403;
  res.set_content(why, "text/plain; charset=utf-8");
}

// Refused before the body was read, or all of it: the connection closes after the reply, so the
// unread body is neither read nor taken for a request of its own.
void refuse_unread(httplib::Response& res, int status, const char* why) {
  res.status = status;
  res.set_header("Connection", "close");
  GuardedServer::close_after_reply();
  res.set_content(why, "text/plain; charset=utf-8");
}

// The body, read as it arrives and never past max_body_bytes, whatever its framing: a chunked body
// (or one that lasts until the connection closes) has no length to be refused by beforehand, and
// a compressed one grows as the library decodes it. Without the body, the answer is set.
std::optional<std::string> read_body(const httplib::ContentReader& reader, httplib::Response& res) {
  std::string body;
  bool too_large = false;
  const bool read = reader([&](const char* data, std::size_t length) {
    if (length > max_body_bytes - body.size()) {
      too_large = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (too_large) {
    refuse_unread(res, 413, "The request body is too large");
    return std::nullopt;
  }
  if (!read) {
    refuse_unread(res, 400, "The request body could not be read");
    return std::nullopt;
  }
  return body;
}

}  // namespace

struct DevBridge::Subscriber {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  bool closed = false;
};

[[nodiscard]] std::expected<Options, std::string> options_from_environment() {
  Options options;
  if (const char* port = std::getenv("TALLYVANE_BRIDGE_PORT"); port && *port) {
    char* end = nullptr;
    long value = std::strtol(port, &end, 10);
    if (*end != '\0' || value < 0 || value > 65535)
      return std::unexpected("TALLYVANE_BRIDGE_PORT must be a port number, not \"" + std::string(port) + "\"");
    options.port = static_cast<int>(value);
  }
  if (const char* test = std::getenv("TALLYVANE_BRIDGE_TEST"); test && *test) {
    std::string_view value(test);
    if (value != "1" && value != "0") return std::unexpected(std::string("TALLYVANE_BRIDGE_TEST must be 1 or 0"));
    options.test_routes = value == "1";
  }
  if (const char* key = std::getenv("TALLYVANE_BRIDGE_KEY"); key && *key) {
    std::string_view text(key);
    if (text.size() < 16) return std::unexpected(std::string("TALLYVANE_BRIDGE_KEY must be at least 16 characters"));
    for (unsigned char c : text)
      if (c <= 0x20 || c >= 0x7f)
        return std::unexpected(std::string("TALLYVANE_BRIDGE_KEY must be printable ASCII without spaces"));
    options.key = key;
  }
  return options;
}

DevBridge::DevBridge(host::Backend& backend, Options options)
    : backend_(backend), options_(std::move(options)), plugins_(desktop_, chosen_), router_(plugins_, backend_),
      server_(std::make_unique<GuardedServer>(options_.limits,
                                              [this](const httplib::Request& head) { return lane_of(head); })) {}

DevBridge::~DevBridge() {
  stop();
  if (main_thread_.joinable()) main_thread_.join();
}

void DevBridge::on_main(std::function<void()> fn) {
  {
    std::lock_guard lock(main_mutex_);
    // Once stopped, nothing runs any more: the task is dropped (below, outside the lock).
    if (!main_stopping_) {
      main_queue_.push_back(std::move(fn));
      fn = nullptr;
    }
  }
  main_wake_.notify_one();
}

void DevBridge::main_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(main_mutex_);
      main_wake_.wait(lock, [this] { return main_stopping_ || !main_queue_.empty(); });
      if (main_stopping_) {
        // Dropping the tasks that never ran answers the requests waiting for them.
        auto dropped = std::move(main_queue_);
        lock.unlock();
        return;
      }
      task = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    task();
  }
}

std::string DevBridge::invoke(const std::string& name, json args) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::string> envelope;
    bool started = false;

    void finish(std::string text) {
      {
        std::lock_guard lock(mutex);
        if (!envelope) envelope = std::move(text);
      }
      done.notify_all();
    }
  };
  auto waiter = std::make_shared<Waiter>();
  // When the bridge stops before this request's turn, the task is dropped unrun, and this
  // answers the request instead of leaving its worker waiting for ever.
  std::shared_ptr<Waiter> unless_run(waiter.get(), [waiter](Waiter*) {
    if (!waiter->started) waiter->finish(host::reply_envelope(false, "The bridge is stopping"));
  });
  on_main([this, name, args = std::move(args), waiter, unless_run]() mutable {
    waiter->started = true;
    router_.route(name, std::move(args),
                  [waiter](bool ok, app::ReplyValue value) { waiter->finish(host::reply_envelope(ok, value)); });
  });
  unless_run.reset();
  std::unique_lock lock(waiter->mutex);
  waiter->done.wait(lock, [&] { return waiter->envelope.has_value(); });
  return std::move(*waiter->envelope);
}

void DevBridge::emit(std::string_view event, const json& payload) {
  auto line = "data: " + json{{"event", std::string(event)}, {"payload", payload}}.dump(-1, ' ', true, json::error_handler_t::replace) +
              "\n\n";
  std::lock_guard lock(subscribers_mutex_);
  for (auto& s : subscribers_) {
    {
      std::lock_guard sub_lock(s->mutex);
      s->queue.push_back(line);
    }
    s->wake.notify_one();
  }
}

bool DevBridge::is_authorised(const httplib::Request& req) const {
  if (req.has_header(key_header)) return host::key_matches(options_.key, req.get_header_value(key_header));
  auto cookie = cookie_value(req.get_header_value("Cookie"), session_cookie);
  return !cookie.empty() && host::key_matches(session_, cookie);
}

Lane DevBridge::lane_of(const httplib::Request& head) const {
  // Requests without the key have a few workers of their own, so that no crowd of them keeps one
  // from a request with the key; an event stream lasts, so it has a thread of its own.
  if (!is_authorised(head)) return Lane::open;
  return head.method == "GET" && head.path == "/events" ? Lane::stream : Lane::keyed;
}

std::string DevBridge::browser_url() const {
  std::lock_guard lock(token_mutex_);
  if (port_ == 0) return {};
  return origin_ + "/?token=" + token_;
}

void DevBridge::serve_page(const httplib::Request& req, httplib::Response& res, std::string_view html) {
  bool exchanged = false;
  if (req.has_param("token")) {
    std::lock_guard lock(token_mutex_);
    if (!token_.empty() && host::key_matches(token_, req.get_param_value("token"))) {
      token_.clear();
      exchanged = true;
    }
  }
  if (exchanged) {
    // HttpOnly: no script of the page, nor one injected into it, can read the key back;
    // SameSite=Strict: no other site's page can have the browser send it.
    res.set_header("Set-Cookie", std::string(session_cookie) + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict");
    // The token leaves the address bar and the history at once.
    res.set_redirect("/", 303);
    return;
  }
  if (!is_authorised(req)) {
    return forbid(res, "Open the one-time address that tallyvane-devbridge printed when it started "
                       "(http://127.0.0.1:PORT/?token=...); it works once, in one browser.");
  }
  auto nonce = random_nonce();
  res.set_header("Content-Security-Policy",
                 "script-src 'self' 'nonce-" + nonce + "'; " + std::string(host::content_security_policy));
  auto page = std::make_shared<const std::string>(with_start_script(html, host::devbridge_start_script(), nonce));
  set_uncompressed(res, *page, "text/html; charset=utf-8", page);
}

void DevBridge::install_routes() {
  auto& server = *server_;
  server.set_payload_max_length(max_body_bytes);
  // Loopback clients send at once. The read timeout is how long a worker waits for the next bytes
  // of a request's body; the keep-alive time is how long a connection that sends nothing stays in
  // the room, where heads wait without a worker.
  server.set_read_timeout(2, 0);
  server.set_keep_alive_timeout(2);
  // Replies are small or go out in one piece; Nagle's algorithm would hold the last part of each
  // until the browser's delayed acknowledgement, some 40 ms.
  server.set_tcp_nodelay(true);
  // Which workers serve what is lane_of's; the limits on a request's head are the GuardedServer's.

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != host_header_) {
      refuse_unread(res, 403, "Forbidden: the bridge answers only to its loopback address");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin_) {
      refuse_unread(res, 403, "Forbidden: foreign origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    // Everything but a GET of the page and its files needs the key, and so does any request with
    // a body. Both are checked here, before the body is read: a process without the key cannot
    // make the bridge read (and hold a worker for) a body of any size. A HEAD needs the key too:
    // the library answers it as a GET, and one of the one-time address would spend the token.
    const auto length = req.get_header_value("Content-Length");
    const bool has_body = (!length.empty() && length != "0") || req.has_header("Transfer-Encoding");
    const bool reads_page = req.method == "GET" && req.path != "/events" && !req.path.starts_with("/test/");
    if ((has_body || !reads_page) && !is_authorised(req)) {
      refuse_unread(res, 403, "Forbidden: missing or wrong key");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!length.empty() && (length.size() > 19 || std::strtoull(length.c_str(), nullptr, 10) > max_body_bytes)) {
      refuse_unread(res, 413, "The request body is too large");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Every route that takes a body reads it through read_body; one that takes none refuses a body
  // unread, instead of the library reading it whole first.
  server.Post(R"(/invoke/(.+))", [this](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
    const auto body = read_body(reader, res);
    if (!body) return;
    json args = json::object();
    if (!body->empty()) {
      auto parsed = host::parse_request_json(*body);
      if (!parsed) {
        res.status = 400;
        res.set_content(parsed.error(), "text/plain; charset=utf-8");
        return;
      }
      args = std::move(*parsed);
    }
    // Sent as it is: on loopback, compressing a long list costs seconds and saves nothing.
    // (cpp-httplib compresses a body whose type is exactly "application/json" when the browser
    // accepts Brotli or gzip; it leaves this type alone.)
    // Moved in, not copied as set_content would: a long list's reply is megabytes.
    res.body = invoke(req.matches[1].str(), std::move(args));
    res.set_header("Content-Type", json_type);
  });

  server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->queue.push_back(": connected\n\n");
    {
      std::lock_guard lock(subscribers_mutex_);
      // A stream opened as the bridge stops ends at once: the server, stopping, waits for each stream.
      subscriber->closed = events_stopping_;
      subscribers_.push_back(subscriber);
    }
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber](std::size_t, httplib::DataSink& sink) {
          std::unique_lock lock(subscriber->mutex);
          subscriber->wake.wait_for(lock, std::chrono::seconds(15),
                                    [&] { return subscriber->closed || !subscriber->queue.empty(); });
          if (subscriber->closed) {
            sink.done();
            return true;
          }
          std::string out;
          if (subscriber->queue.empty()) out = ": ping\n\n";  // finds closed connections
          for (auto& line : subscriber->queue) out += line;
          subscriber->queue.clear();
          lock.unlock();
          return sink.write(out.data(), out.size());
        },
        [this, subscriber](bool) {
          std::lock_guard lock(subscribers_mutex_);
          std::erase(subscribers_, subscriber);
        });
  });

  // Answers for the dialogs and the opener's record: only for a bridge started for tests, since
  // a queued answer makes any path count as chosen by the user.
  if (options_.test_routes) {
    server.Post("/test/dialog", [this](const httplib::Request&, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
      const auto text = read_body(reader, res);
      if (!text) return;
      auto body = host::parse_request_json(*text);
      if (!body || !body->is_object() || !body->contains("value") ||
          (body->contains("kind") && !(*body)["kind"].is_null() && !(*body)["kind"].is_string())) {
        res.status = 400;
        res.set_content("Expected {\"kind\"?: \"confirm\"|\"open\"|\"save\", \"value\": …}", "text/plain; charset=utf-8");
        return;
      }
      auto kind = body->contains("kind") && (*body)["kind"].is_string() ? (*body)["kind"].get<std::string>() : "";
      if (!kind.empty() && kind != "confirm" && kind != "open" && kind != "save") {
        res.status = 400;
        res.set_content("kind must be confirm, open or save", "text/plain; charset=utf-8");
        return;
      }
      desktop_.queue_answer(kind, (*body)["value"]);
      res.set_content(R"({"ok":true})", json_type);
    });

    server.Get("/test/opened", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(desktop_.opened().dump(), json_type);
    });
  }

  const auto serves_no_body = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    refuse_unread(res, 404, "Not found");
  };
  server.Post(R"(/.*)", serves_no_body);
  server.Put(R"(/.*)", serves_no_body);
  server.Patch(R"(/.*)", serves_no_body);
  server.Delete(R"(/.*)", serves_no_body);

  server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    const host::Asset* asset = host::find_asset(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("Not found", "text/plain; charset=utf-8");
      return;
    }
    std::string_view bytes(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size());
    if (asset->path == "/index.html") return serve_page(req, res, bytes);
    res.set_header("Content-Security-Policy", std::string(host::content_security_policy));
    set_uncompressed(res, bytes, std::string(asset->mime));
  });
}

[[nodiscard]] std::expected<void, std::string> DevBridge::run() {
  if (options_.key.empty()) {
    auto key = host::make_invoke_key();
    if (!key) return std::unexpected(key.error());
    options_.key = std::move(*key);
  }
  session_ = random_secret();
  token_ = random_secret();
  main_thread_ = std::thread([this] { main_loop(); });

  // The set-up step runs on the main thread before anything is served, as in the window.
  std::promise<std::expected<void, std::string>> setup;
  auto ready = setup.get_future();
  on_main([this, &setup] {
    try {
      setup.set_value(backend_.setup(*this));
    } catch (const std::exception& e) {
      setup.set_value(std::unexpected(std::string(e.what())));
    }
  });
  if (auto done = ready.get(); !done) return done;

  install_routes();
  int port = options_.port;
  if (port == 0) {
    port = server_->bind_to_any_port("127.0.0.1");
    if (port < 0) return std::unexpected(std::string("could not listen on 127.0.0.1"));
  } else if (!server_->bind_to_port("127.0.0.1", port)) {
    return std::unexpected("could not listen on 127.0.0.1:" + std::to_string(port));
  }
  host_header_ = "127.0.0.1:" + std::to_string(port);
  origin_ = "http://" + host_header_;
  port_ = port;
  std::printf("listening on %s\nopen %s\n", origin_.c_str(), browser_url().c_str());
  std::fflush(stdout);
  if (!server_->listen_after_bind()) return std::unexpected(std::string("the bridge stopped listening"));
  return {};
}

void DevBridge::stop() {
  {
    std::lock_guard lock(subscribers_mutex_);
    events_stopping_ = true;
    for (auto& s : subscribers_) {
      {
        std::lock_guard sub_lock(s->mutex);
        s->closed = true;
      }
      s->wake.notify_one();
    }
  }
  if (server_) server_->stop();
  {
    std::lock_guard lock(main_mutex_);
    main_stopping_ = true;
  }
  main_wake_.notify_one();
}

}  // namespace tally::devbridge
