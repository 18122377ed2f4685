// The dev bridge over real HTTP on loopback, around a small recording back end: the guards, the
// command path, the served page, the dialog queue and scoped files, the opener record, events.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "dev_bridge.hpp"
#include "tally/host/assets.hpp"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* key = "test-key-0123456789abcdef";

// A raw connection to the bridge, for requests no well-behaved client sends.
class RawConnection {
public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool send(std::string_view text) {
    if (!connected_) return false;
    // Gives up on a peer that stops reading for long, or closes.
    timeval tv{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    while (!text.empty()) {
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives within `wait`, up to the peer closing the connection.
  std::string receive(std::chrono::milliseconds wait) {
    timeval tv{.tv_sec = wait.count() / 1000, .tv_usec = (wait.count() % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ended_ = n == 0;
    return out;
  }
  // What arrives until `marker` came `times` times, the peer closed, or `wait` passed.
  std::string receive_until(std::string_view marker, std::chrono::milliseconds wait, int times = 1) {
    const auto until = std::chrono::steady_clock::now() + wait;
    std::string out;
    auto count = [&] {
      int found = 0;
      for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + marker.size())) ++found;
      return found;
    };
    while (count() < times) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeval tv{.tv_sec = left.count() / 1000, .tv_usec = (left.count() % 1000) * 1000 + 1};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        ended_ = n == 0;
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
        continue;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether the peer closed the connection by the end of the last receive.
  bool ended() const { return ended_; }

private:
  int fd_;
  bool connected_ = false;
  bool ended_ = false;
};

// How much slower than a plain build this one runs (TALLY_TEST_TIME_SCALE, a whole number): the
// waits for large bodies' answers grow by it.
int time_scale() {
  const char* scale = std::getenv("TALLY_TEST_TIME_SCALE");
  return scale && std::atoi(scale) > 0 ? std::atoi(scale) : 1;
}

// This process's memory in MiB: `field` is "VmRSS:" (now) or "VmHWM:" (the peak).
std::size_t memory_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoul(line.substr(field.size())) / 1024;
  return 0;
}

std::string gzip(std::string_view data) {
  std::string out;
  const bool done = httplib::detail::gzip_compressor().compress(
      data.data(), data.size(), true, [&out](const char* bytes, std::size_t n) {
        out.append(bytes, n);
        return true;
      });
  EXPECT_TRUE(done);
  return out;
}

// Sends `head`, then a JSON object of exactly `bytes` bytes ({"a":"xx…x"}) in chunks of at most
// 1 MiB, until the peer stops reading; answers the reply's head.
std::string send_chunked(RawConnection& raw, const std::string& head, std::size_t bytes) {
  const std::string prefix = R"({"a":")", suffix = R"("})";
  const std::string filler(1u << 20, 'x');
  auto chunk = [&raw](std::string_view data) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return raw.send(size) && raw.send(data) && raw.send("\r\n");
  };
  bool sending = raw.send(head) && chunk(prefix);
  for (std::size_t left = bytes - prefix.size() - suffix.size(); sending && left > 0;) {
    const std::size_t n = std::min(left, filler.size());
    sending = chunk(std::string_view(filler).substr(0, n));
    left -= n;
  }
  if (sending) sending = chunk(suffix) && raw.send("0\r\n\r\n");
  return raw.receive_until("\r\n\r\n", 30s * time_scale());
}

class DevBridgeTest : public ::testing::Test {
protected:
  void SetUp() override {
    backend_.setup = [this](tally::app::Host& host) -> std::expected<void, std::string> {
      host_ = &host;
      return {};
    };
    backend_.dispatch = [this](std::string_view name, json args, tally::host::Reply reply) {
      if (name == "bootstrap") {
        reply(true, json{{"platform", "linux"}});
      } else if (name == "calc_document") {
        // A record written member by member, beside a map whose keys come out sorted.
        nlohmann::ordered_json record{{"total", 1}, {"currency", "EUR"}};
        record["lines"] = nlohmann::ordered_json::array({json{{"taxes", json::array()}, {"gross", 1}}});
        reply(true, std::move(record));
      } else if (name == "write_text_file") {
        // What the back end does with the host's record of chosen paths.
        auto path = args.value("path", "");
        if (!host_->is_user_chosen_path(path)) return reply(false, "This file was not chosen in a dialog"), true;
        std::ofstream(path) << args.value("contents", "");
        reply(true, nullptr);
      } else if (name == "run_recurring_now") {
        // A task command: an event, then the reply, from another thread.
        std::thread([this, reply] {
          std::this_thread::sleep_for(20ms);
          host_->emit("recurring-ran", json{{"issued", 2}});
          reply(true, 2);
        }).detach();
      } else if (name == "open_url" || name == "reveal_path") {
        // The commands hand their argument to the host's opener, whose policy answers.
        auto done = name == "open_url" ? host_->open_url(args.value("url", "")) : host_->reveal_path(args.value("path", ""));
        reply(done.has_value(), done ? json(nullptr) : json(done.error()));
      } else if (name == "backup_now") {
        // A file the program writes and names to the page.
        auto path = (dir_ / "Tallyvane-backup.zip").string();
        std::ofstream(path) << "zip";
        host_->record_written_path(path);
        reply(true, path);
      } else if (name == "open_data_folder") {
        auto opened = host_->open_path(std::filesystem::temp_directory_path().string());
        reply(opened.has_value(), opened ? json(nullptr) : json(opened.error()));
      } else {
        return false;
      }
      return true;
    };
    bridge_ = std::make_unique<tally::devbridge::DevBridge>(
        backend_, tally::devbridge::Options{.port = 0, .key = key, .test_routes = test_routes(), .limits = limits()});
    server_ = std::thread([this] { (void)bridge_->run(); });
    for (int i = 0; i < 500 && bridge_->port() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_NE(bridge_->port(), 0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", bridge_->port());
    client_->set_read_timeout(10, 0);
    dir_ = std::filesystem::temp_directory_path() / ("devbridge-test-" + std::to_string(bridge_->port()));
    std::filesystem::create_directories(dir_);
  }

  void TearDown() override {
    bridge_->stop();
    server_.join();
    std::filesystem::remove_all(dir_);
  }

  virtual bool test_routes() const { return true; }
  virtual tally::devbridge::ServerLimits limits() const { return {}; }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(bridge_->port()); }
  std::string keyed_head(const std::string& method, const std::string& path) const {
    return method + " " + path + " HTTP/1.1\r\nHost: " + host() + "\r\nX-Tallyvane-Key: " + key + "\r\n";
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(bridge_->port()); }

  // Exchanges the one-time address for the session cookie, as a browser does; the Cookie header.
  std::string browser_cookie() {
    auto url = bridge_->browser_url();
    auto res = client_->Get(url.substr(origin().size()).c_str());
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 303);
    auto set = res->get_header_value("Set-Cookie");
    return set.substr(0, set.find(';'));
  }

  std::string invoke_text(const std::string& name, const json& args = json::object()) {
    auto res = client_->Post(("/invoke/" + name).c_str(), {{"X-Tallyvane-Key", key}}, args.dump(), "application/json");
    EXPECT_TRUE(res);
    if (!res) return "null";
    EXPECT_EQ(res->status, 200) << res->body;
    return res->body;
  }
  json invoke(const std::string& name, const json& args = json::object()) { return json::parse(invoke_text(name, args)); }

  json queue_dialog(const json& answer) {
    auto res = client_->Post("/test/dialog", {{"X-Tallyvane-Key", key}}, answer.dump(), "application/json");
    EXPECT_TRUE(res);
    return res ? json(res->status) : json();
  }

  tally::host::Backend backend_;
  tally::app::Host* host_ = nullptr;
  std::unique_ptr<tally::devbridge::DevBridge> bridge_;
  std::thread server_;
  std::unique_ptr<httplib::Client> client_;
  std::filesystem::path dir_;
};

TEST_F(DevBridgeTest, GuardsRefuseWithoutKeyOrFromElsewhere) {
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::string own = origin();
  const std::string host = "127.0.0.1:" + std::to_string(bridge_->port());
  const Case cases[] = {
      {"key", "POST", "/invoke/bootstrap", {{"X-Tallyvane-Key", key}}, 200},
      {"own origin", "POST", "/invoke/bootstrap", {{"X-Tallyvane-Key", key}, {"Origin", own}}, 200},
      {"no key", "POST", "/invoke/bootstrap", {}, 403},
      {"wrong key", "POST", "/invoke/bootstrap", {{"X-Tallyvane-Key", "test-key-0123456789abcdeX"}}, 403},
      {"short key", "POST", "/invoke/bootstrap", {{"X-Tallyvane-Key", "test"}}, 403},
      {"foreign origin", "POST", "/invoke/bootstrap", {{"X-Tallyvane-Key", key}, {"Origin", "http://evil.example"}}, 403},
      {"other port", "POST", "/invoke/bootstrap", {{"X-Tallyvane-Key", key}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"null origin", "POST", "/invoke/bootstrap", {{"X-Tallyvane-Key", key}, {"Origin", "null"}}, 403},
      {"foreign host", "POST", "/invoke/bootstrap", {{"X-Tallyvane-Key", key}, {"Host", "evil.example"}}, 403},
      {"rebound name", "GET", "/", {{"Host", "evil.example:" + std::to_string(bridge_->port())}}, 403},
      {"localhost name", "GET", "/", {{"Host", "localhost:" + std::to_string(bridge_->port())}}, 403},
      {"page without token or cookie", "GET", "/", {}, 403},
      {"page with a wrong token", "GET", "/?token=0123456789abcdef0123456789abcdef", {}, 403},
      {"page with a wrong cookie", "GET", "/index.html", {{"Cookie", "tallyvane_session=nope"}}, 403},
      {"page files", "GET", "/logo.svg", {}, 200},
      // Only a GET reads the page's files without the key; a HEAD is another method.
      {"a page file's head without key", "HEAD", "/logo.svg", {}, 403},
      {"the page's head without key", "HEAD", "/", {}, 403},
      {"a page file's head with the key", "HEAD", "/logo.svg", {{"X-Tallyvane-Key", key}}, 200},
      {"events without key", "GET", "/events", {}, 403},
      {"events with the key in the address", "GET", std::string("/events?key=") + key, {}, 403},
      {"events with wrong key", "GET", "/events", {{"X-Tallyvane-Key", "nope"}}, 403},
      {"dialog queue without key", "POST", "/test/dialog", {}, 403},
      {"opened without key", "GET", "/test/opened", {}, 403},
      {"a body without key", "POST", "/", {}, 403},
      {"nothing else", "GET", "/etc/passwd", {}, 404},
  };
  for (const auto& c : cases) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.headers = c.headers;
    if (!req.has_header("Host")) req.headers.emplace("Host", host);
    if (req.method == "POST") req.body = "{}";
    if (req.method == "POST") req.headers.emplace("Content-Type", "application/json");
    auto res = client_->send(req);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
  }
}

TEST_F(DevBridgeTest, InvokeAnswersTheEnvelope) {
  EXPECT_EQ(invoke("bootstrap"), (json{{"ok", true}, {"value", {{"platform", "linux"}}}}));
  EXPECT_EQ(invoke("Bootstrap"), (json{{"ok", false}, {"error", "Command Bootstrap not found"}}));
  EXPECT_EQ(invoke("get_settings"), (json{{"ok", false}, {"error", "Command get_settings not found"}}));
  EXPECT_EQ(invoke("run_recurring_now"), (json{{"ok", true}, {"value", 2}}));  // reply from a worker
  EXPECT_EQ(invoke_text("calc_document"),
            R"({"ok":true,"value":{"total":1,"currency":"EUR","lines":[{"gross":1,"taxes":[]}]}})");
  EXPECT_EQ(invoke_text("Bootstrap"), R"({"error":"Command Bootstrap not found","ok":false})");
  for (const char* accepted : {"br", "gzip, deflate, br"}) {
    auto plain = client_->Post("/invoke/bootstrap", {{"X-Tallyvane-Key", key}, {"Accept-Encoding", accepted}}, "{}", "application/json");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "") << accepted;
    EXPECT_EQ(plain->body, R"({"ok":true,"value":{"platform":"linux"}})");
  }
  auto bad = client_->Post("/invoke/bootstrap", {{"X-Tallyvane-Key", key}}, "{not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

// A reply leaves as it is, whatever encodings the browser accepts (compressing a long list took
// seconds), from a socket without Nagle's delay on its last part.
TEST_F(DevBridgeTest, RepliesGoOutUncompressedWithoutNagle) {
  client_->set_decompress(false);
  client_->set_keep_alive(true);  // so the served connection is still open below
  auto res = client_->Post("/invoke/bootstrap", {{"X-Tallyvane-Key", key}, {"Accept-Encoding", "br, gzip, deflate"}},
                           "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->has_header("Content-Encoding")) << res->get_header_value("Content-Encoding");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(json::parse(res->body), (json{{"ok", true}, {"value", {{"platform", "linux"}}}}));

  // The bridge's own sockets in this process: the listening one and the connection it served.
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
        ntohs(address.sin_port) != bridge_->port())
      continue;
    int on = 0;
    socklen_t size = sizeof on;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
    EXPECT_NE(on, 0) << "socket " << fd;
    ++sockets;
  }
  EXPECT_GE(sockets, 2);
}

// A local process that merely asks gets no key: the page opens only after the one-time token
// was exchanged for an HttpOnly cookie, and the page itself carries no key.
TEST_F(DevBridgeTest, ThePageOpensOnlyWithTheOneTimeToken) {
  EXPECT_EQ(client_->Get("/")->status, 403);
  const auto url = bridge_->browser_url();
  ASSERT_TRUE(url.starts_with(origin() + "/?token=")) << url;
  // A HEAD of the address (a link checker, a preview) neither opens the page nor spends the token.
  auto probe = client_->Head(url.substr(origin().size()).c_str());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 403);
  EXPECT_FALSE(probe->has_header("Set-Cookie"));
  auto exchange = client_->Get(url.substr(origin().size()).c_str());
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->status, 303);
  EXPECT_EQ(exchange->get_header_value("Location"), "/");
  const auto set_cookie = exchange->get_header_value("Set-Cookie");
  EXPECT_TRUE(set_cookie.starts_with("tallyvane_session=")) << set_cookie;
  EXPECT_NE(set_cookie.find("; HttpOnly"), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("; SameSite=Strict"), std::string::npos) << set_cookie;
  EXPECT_EQ(set_cookie.find(key), std::string::npos);
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

  // Once only: a second use of the token opens nothing.
  EXPECT_EQ(client_->Get(url.substr(origin().size()).c_str())->status, 403);

  auto res = client_->Get("/", {{"Cookie", "theme=dark; " + cookie}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->body.find(key), std::string::npos);
  auto head = res->body.find("<head>");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(res->body.compare(head + 6, 15, "<script nonce=\""), 0) << res->body.substr(0, 200);
  auto nonce_at = head + 6 + 15;
  auto nonce = res->body.substr(nonce_at, res->body.find('"', nonce_at) - nonce_at);
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("'nonce-" + nonce + "'"), std::string::npos);
  EXPECT_EQ(client_->Get("/index.html", {{"Cookie", cookie}})->status, 200);
  // Two loads get two nonces.
  EXPECT_NE(client_->Get("/", {{"Cookie", cookie}})->get_header_value("Content-Security-Policy"),
            res->get_header_value("Content-Security-Policy"));

  // The cookie stands for the key wherever the page needs it.
  auto invoked = client_->Post("/invoke/bootstrap", {{"Cookie", cookie}}, "{}", "application/json");
  ASSERT_TRUE(invoked);
  EXPECT_EQ(invoked->status, 200);
  EXPECT_EQ(client_->Post("/invoke/bootstrap", {{"Cookie", "tallyvane_session=0"}}, "{}", "application/json")->status, 403);
}

TEST_F(DevBridgeTest, WritesOnlyWhereASaveDialogPointed) {
  auto target = (dir_ / "export.csv").string();
  auto refused = invoke("write_text_file", {{"path", target}, {"contents", "a,b\n"}});
  EXPECT_EQ(refused, (json{{"ok", false}, {"error", "This file was not chosen in a dialog"}}));
  EXPECT_FALSE(std::filesystem::exists(target));

  auto empty = invoke("plugin:dialog|save", {{"defaultPath", "export.csv"}});
  EXPECT_EQ(empty["ok"], false);
  EXPECT_NE(empty["error"].get<std::string>().find("No answer queued"), std::string::npos);

  EXPECT_EQ(queue_dialog({{"kind", "save"}, {"value", target}}), 200);
  EXPECT_EQ(invoke("plugin:dialog|save", {{"defaultPath", "export.csv"}}), (json{{"ok", true}, {"value", target}}));
  EXPECT_EQ(invoke("write_text_file", {{"path", target}, {"contents", "a,b\n"}}), (json{{"ok", true}, {"value", nullptr}}));
  std::ifstream written(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "a,b\n");

  EXPECT_EQ(queue_dialog({{"kind", "confirm"}, {"value", true}}), 200);
  EXPECT_EQ(invoke("plugin:dialog|open", json::object())["error"],
            "The queued dialog answer is for a confirm dialog, not a open dialog");
  EXPECT_EQ(queue_dialog({{"value", true}}), 200);
  EXPECT_EQ(invoke("plugin:dialog|confirm", {{"message", "Delete?"}}), (json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(queue_dialog({{"kind", "open"}, {"value", nullptr}}), 200);
  EXPECT_EQ(invoke("plugin:dialog|open", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(queue_dialog({{"kind", "unknown"}, {"value", 1}}), 400);
  EXPECT_EQ(queue_dialog({{"kind", "save"}}), 400);
}

// Both names of the link door answer alike, and only what passes reaches the desktop.
TEST_F(DevBridgeTest, LinksPassOnePolicyUnderBothNames) {
  const std::string scheme = "Only https links can be opened";
  const std::string characters = "Links with blanks or control characters cannot be opened";
  const std::string fields = "E-mail links may carry only to, cc, bcc, subject and body";
  struct Case { std::string url; std::string error; std::string opened_as = ""; };
  const Case cases[] = {
      {"https://example.com/help?q=a%20b", ""},
      {"HTTPS://example.com", "", "https://example.com"},  // the scheme in its usual case
      {"mailto:", ""},
      {"mailto:a@b.c,d@e.f?cc=g@h.i&BCC=j@k.l&subject=Hi%3F%20there&body=Line%201%0D%0ALine%202%20%26%20more", ""},
      {"mailto:a@b.c?subject=attach=x", ""},  // the word in a value is no field
      {"http://example.com", scheme},
      {"HTTP://example.com", scheme},
      {"tel:+441234", scheme},
      {"file:///etc/passwd", scheme},
      {"javascript:alert(1)", scheme},
      {"https://example.com/a b", characters},
      {"https://example.com/\n--new-window", characters},
      {std::string("https://example.com/\0x", 22), characters},
      {"mailto:a@b.c?attach=/etc/passwd", fields},
      {"mailto:a@b.c?subject=Hi&ATTACHMENT=file:///etc/passwd", fields},
      {"mailto:a@b.c;attach=/etc/passwd", fields},
      {"mailto:a@b.c?subject=Hi;attach=/etc/passwd", fields},
      {"mailto:a@b.c?subject=Hi?attach=/etc/passwd", fields},
      {"mailto:a@b.c?%61ttach=/etc/passwd", fields},
      {"mailto:a@b.c?%2561ttach=/etc/passwd", fields},
      {"mailto:a@b.c?subject=x%2526attach%253D%252Fetc%252Fpasswd", fields},
      {"mailto:a@b.c?in-reply-to=%3Cx%3E", fields},
      {"mailto:a@b.c?subject=Hi%0D%0ABcc:%20eve@x.y", characters},  // a header of its own
      {"mailto:a@b.c?subject=%C2%85", characters},                  // C1 next line
      {"mailto:a@b.c?body=%E2%80%A8", characters},                  // line separator
      {"mailto:a@b.c?body=%E2%80%A9", characters},                  // paragraph separator
      {"mailto:a@b.c?subject=%E2%80%AEfdp.exe", characters},        // right-to-left override
      {"https://example.com/%E2%81%A6x", characters},               // left-to-right isolate
      {"https://example.com/\xE2\x80\x8F" "x", characters},            // right-to-left mark as written
      {"https://example.com/%2500", characters},                    // NUL, escaped twice
      {"https://example.com/%" + [] { std::string s; for (int i = 0; i < 10; ++i) s += "25"; return s; }() + "41",
       characters},  // escaped more often than any honest link
  };
  std::vector<std::string> opened;
  for (const char* name : {"open_url", "plugin:opener|open_url"}) {
    for (const auto& [url, error, opened_as] : cases) {
      const json reply = invoke(name, {{"url", url}});
      if (error.empty()) {
        EXPECT_EQ(reply, (json{{"ok", true}, {"value", nullptr}})) << name << " " << url;
        opened.push_back(opened_as.empty() ? url : opened_as);
      } else {
        EXPECT_EQ(reply, (json{{"ok", false}, {"error", error}})) << name << " " << url;
      }
    }
  }
  auto res = client_->Get("/test/opened", {{"X-Tallyvane-Key", key}});
  ASSERT_TRUE(res);
  std::vector<std::string> recorded;
  for (const auto& entry : json::parse(res->body)) recorded.push_back(entry["target"]);
  EXPECT_EQ(recorded, opened);
}

// The one door for showing a file: what the user chose in a dialog or the program wrote.
TEST_F(DevBridgeTest, RevealShowsOnlyChosenOrWrittenFiles) {
  const std::string refused = "Only a file this program wrote or you chose can be shown";
  const auto pdf = (dir_ / "invoice.pdf").string();
  std::ofstream(pdf) << "pdf";
  EXPECT_EQ(invoke("reveal_path", {{"path", "/etc/shadow"}})["error"], refused);
  EXPECT_EQ(invoke("reveal_path", {{"path", pdf}})["error"], refused);
  EXPECT_EQ(invoke("plugin:opener|reveal_item_in_dir", {{"path", "/etc/shadow"}})["error"],
            "Command plugin:opener|reveal_item_in_dir not found");
  EXPECT_EQ(invoke("plugin:opener|open_path", {{"path", "/etc/shadow"}})["error"],
            "Command plugin:opener|open_path not found");

  EXPECT_EQ(queue_dialog({{"kind", "save"}, {"value", pdf}}), 200);
  EXPECT_EQ(invoke("plugin:dialog|save", json::object())["value"], pdf);
  EXPECT_EQ(invoke("reveal_path", {{"path", pdf}})["ok"], true);
  const std::string archive = invoke("backup_now")["value"];
  EXPECT_EQ(invoke("reveal_path", {{"path", archive}})["ok"], true);
  // Shown, not chosen: the page still may not write over the program's file.
  EXPECT_EQ(invoke("write_text_file", {{"path", archive}, {"contents", "x"}})["ok"], false);

  auto res = client_->Get("/test/opened", {{"X-Tallyvane-Key", key}});
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), json::array({{{"kind", "reveal"}, {"target", pdf}},
                                                 {{"kind", "reveal"}, {"target", archive}}}));
}

TEST_F(DevBridgeTest, RecordsWhatWouldHaveBeenOpened) {
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "https://example.com/help"}})["ok"], true);
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "mailto:a@b.c?subject=Hi"}})["ok"], true);
  EXPECT_EQ(invoke("open_data_folder")["ok"], true);
  EXPECT_EQ(invoke("plugin:process|restart")["ok"], true);
  // The restart is answered before it is carried out, as a real restart ends the process: wait for it.
  json opened;
  for (int tries = 0; tries < 100; ++tries) {
    auto res = client_->Get("/test/opened", {{"X-Tallyvane-Key", key}});
    ASSERT_TRUE(res);
    opened = json::parse(res->body);
    if (opened.size() >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(opened,
            json::array({{{"kind", "url"}, {"target", "https://example.com/help"}},
                         {{"kind", "url"}, {"target", "mailto:a@b.c?subject=Hi"}},
                         {{"kind", "path"}, {"target", std::filesystem::temp_directory_path().string()}},
                         {{"kind", "restart"}}}));
}

TEST_F(DevBridgeTest, StreamsEventsAsServerSentEvents) {
  std::string received;
  std::promise<void> open;
  std::future<void> opened = open.get_future();
  std::thread listener([&] {
    httplib::Client events("127.0.0.1", bridge_->port());
    events.set_read_timeout(10, 0);
    bool told = false;
    events.Get("/events", {{"X-Tallyvane-Key", key}}, [&](const char* data, size_t len) {
      received.append(data, len);
      if (!told && received.find(": connected") != std::string::npos) {
        told = true;
        open.set_value();
      }
      return received.find("recurring-ran") == std::string::npos;  // stop after the event
    });
    if (!told) open.set_value();
  });
  opened.wait();  // the stream is open: the event cannot go out before it
  EXPECT_EQ(invoke("run_recurring_now")["ok"], true);
  listener.join();
  EXPECT_NE(received.find(R"(data: {"event":"recurring-ran","payload":{"issued":2}})" "\n\n"),
            std::string::npos)
      << received;
}

// The key is checked on the headers alone: a process without it cannot make the bridge wait for,
// or read, a body.
TEST_F(DevBridgeTest, RefusesBeforeReadingTheBody) {
  RawConnection without_key(bridge_->port());
  ASSERT_TRUE(without_key.send("POST /invoke/bootstrap HTTP/1.1\r\nHost: " + host() +
                               "\r\nContent-Type: application/json\r\nContent-Length: 60000000\r\n\r\n{"));
  auto answer = without_key.receive(1500ms);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;

  RawConnection too_large(bridge_->port());
  ASSERT_TRUE(too_large.send("POST /invoke/bootstrap HTTP/1.1\r\nHost: " + host() + "\r\nX-Tallyvane-Key: " + key +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(tally::devbridge::max_body_bytes + 1) + "\r\n\r\n{"));
  answer = too_large.receive(1500ms);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
}

// Connections that never finish their request wait in the room, holding no worker: a crowd of
// them keeps no real request from its answer.
TEST_F(DevBridgeTest, HalfOpenConnectionsDoNotStarveTheWorkers) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(std::make_unique<RawConnection>(bridge_->port()));
    ASSERT_TRUE(idle.back()->send("POST /invoke/bootstrap HTTP/1.1\r\nHost: "));
  }
  std::this_thread::sleep_for(100ms);
  httplib::Client client("127.0.0.1", bridge_->port());
  client.set_read_timeout(4, 0);
  auto res = client.Post("/invoke/bootstrap", {{"X-Tallyvane-Key", key}}, "{}", "application/json");
  ASSERT_TRUE(res) << "no answer while 40 connections hung";
  EXPECT_EQ(res->status, 200);
}

// An event stream lasts, so it has a thread of its own: forty open streams keep no command
// waiting, and each of them still gets the events.
TEST_F(DevBridgeTest, OpenEventStreamsKeepNoCommandWaiting) {
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 40; ++i) {
    streams.push_back(std::make_unique<RawConnection>(bridge_->port()));
    ASSERT_TRUE(streams.back()->send(keyed_head("GET", "/events") + "\r\n"));
  }
  const auto until = std::chrono::steady_clock::now() + 5s;
  int open = 0;
  for (auto& s : streams) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    open += s->receive_until(": connected", std::max(left, 1ms)).starts_with("HTTP/1.1 200");
  }
  EXPECT_EQ(open, 40);

  httplib::Client client("127.0.0.1", bridge_->port());
  client.set_read_timeout(5, 0);
  auto res = client.Post("/invoke/run_recurring_now", {{"X-Tallyvane-Key", key}}, "{}", "application/json");
  ASSERT_TRUE(res) << "no answer while 40 event streams were open";
  EXPECT_EQ(res->status, 200);
  int told = 0;
  for (auto& s : streams) told += s->receive_until("recurring-ran", 5s).find("recurring-ran") != std::string::npos;
  EXPECT_EQ(told, 40);
}

// After its reply a kept-alive connection waits in the room again, with whatever it sent past the
// request: requests sent back to back are answered in turn, and so is a later one.
TEST_F(DevBridgeTest, AKeptAliveConnectionIsAnsweredRequestAfterRequest) {
  const std::string request =
      keyed_head("POST", "/invoke/bootstrap") + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  RawConnection raw(bridge_->port());
  ASSERT_TRUE(raw.send(request + request));
  auto answers = raw.receive_until(R"("ok":true)", 5s, 2);
  EXPECT_TRUE(answers.starts_with("HTTP/1.1 200")) << answers;
  EXPECT_NE(answers.find("HTTP/1.1 200", 1), std::string::npos) << answers;
  ASSERT_TRUE(raw.send(request));
  answers = raw.receive_until(R"("ok":true)", 5s);
  EXPECT_TRUE(answers.starts_with("HTTP/1.1 200")) << answers;
  EXPECT_FALSE(raw.ended());
}

// A chunked body has no length to be refused by beforehand: it is counted as it is read, refused
// at the limit, and never held whole.
TEST_F(DevBridgeTest, AChunkedBodyPastTheLimitIsRefusedWithoutBeingHeldWhole) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak counts from here
  const std::size_t before = memory_mib("VmRSS:");
  RawConnection raw(bridge_->port());
  const auto answer = send_chunked(
      raw, keyed_head("POST", "/invoke/bootstrap") + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
      200u << 20);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (A sanitizer's shadow memory and quarantine would say nothing about what the bridge holds.)
  EXPECT_LT(memory_mib("VmHWM:"), before + 100) << "MiB at the peak, from " << before << " MiB, for a 200 MiB body";
#endif
  EXPECT_EQ(invoke("bootstrap")["ok"], true);
}

// The limit holds for the body as the command gets it, whatever its framing or encoding; a route
// that takes no body refuses one unread.
TEST_F(DevBridgeTest, BodiesAreBoundWhateverTheirFraming) {
  constexpr std::size_t limit = tally::devbridge::max_body_bytes;
  const std::string chunked = "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case { const char* what; std::string head; std::size_t bytes; const char* status; };
  const Case cases[] = {
      {"chunked, at the limit", keyed_head("POST", "/invoke/bootstrap") + chunked, limit, "HTTP/1.1 200"},
      {"chunked, a byte past it", keyed_head("POST", "/invoke/bootstrap") + chunked, limit + 1, "HTTP/1.1 413"},
      {"chunked, to the dialog queue", keyed_head("POST", "/test/dialog") + chunked, limit + 1, "HTTP/1.1 413"},
      {"chunked, to no command", keyed_head("POST", "/invoke/") + chunked, limit + 1, "HTTP/1.1 404"},
      {"chunked, to a route without a body", keyed_head("PUT", "/invoke/bootstrap") + chunked, limit + 1, "HTTP/1.1 404"},
  };
  for (const auto& c : cases) {
    RawConnection raw(bridge_->port());
    const auto answer = send_chunked(raw, c.head, c.bytes);
    EXPECT_TRUE(answer.starts_with(c.status)) << c.what << ": " << answer;
  }

  // Compressed, the body is what the library decodes.
  for (const auto& [json_bytes, status] : {std::pair{std::size_t{16}, "HTTP/1.1 200"}, {limit + 1, "HTTP/1.1 413"}}) {
    const std::string body = gzip(R"({"a":")" + std::string(json_bytes - 8, 'x') + R"("})");
    RawConnection raw(bridge_->port());
    ASSERT_TRUE(raw.send(keyed_head("POST", "/invoke/bootstrap") + "Content-Type: application/json\r\nContent-Encoding: gzip\r\n" +
                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    const auto answer = raw.receive_until("\r\n\r\n", 30s * time_scale());
    EXPECT_TRUE(answer.starts_with(status)) << "gzip of " << json_bytes << " bytes: " << answer;
  }
}

// The page's own files go out as they are, whatever the browser accepts: compressing the 1.35 MB
// script on every request cost seconds on loopback.
TEST_F(DevBridgeTest, PageFilesGoOutUncompressed) {
  client_->set_decompress(false);
  int served = 0;
  for (const auto& asset : tally::host::embedded_assets()) {
    if (asset.path == "/index.html") continue;
    auto res = client_->Get(std::string(asset.path).c_str(), {{"Accept-Encoding", "br, gzip, deflate"}});
    ASSERT_TRUE(res) << asset.path;
    EXPECT_EQ(res->status, 200) << asset.path;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << asset.path << " " << res->get_header_value("Content-Encoding");
    EXPECT_EQ(res->get_header_value("Content-Type"), asset.mime) << asset.path;
    EXPECT_EQ(res->body, std::string_view(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size()))
        << asset.path;
    ++served;
  }
  EXPECT_GE(served, 2);
  auto page = client_->Get("/", {{"Cookie", browser_cookie()}, {"Accept-Encoding", "br, gzip, deflate"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_FALSE(page->has_header("Content-Encoding"));
  EXPECT_NE(page->body.find("<script nonce="), std::string::npos);
}

// A refused request's body is never read: the connection ends with the refusal, so a body that
// looks like a request of its own is not answered either.
TEST_F(DevBridgeTest, ARefusalEndsTheConnection) {
  const std::string smuggled = "GET /logo.svg HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  RawConnection raw(bridge_->port());
  ASSERT_TRUE(raw.send("POST /invoke/bootstrap HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: " +
                       std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled));
  const auto answer = raw.receive(1500ms);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
  EXPECT_TRUE(raw.ended());
}

class DevBridgeLimits : public DevBridgeTest {
protected:
  tally::devbridge::ServerLimits limits() const override {
    return {.max_line_bytes = 1024, .max_head_bytes = 4096, .head_deadline = 1000ms, .head_grace = 200ms,
            .max_slow_heads = 3, .workers = 3};
  }
  std::string request_head() const { return "GET /logo.svg HTTP/1.1\r\nHost: " + host() + "\r\n"; }
};

// Lines are counted as they arrive: one byte over a limit ends the connection with its answer,
// whatever the client meant to send after it.
TEST_F(DevBridgeLimits, OversizedLinesAndHeadsAreRefusedAndClosed) {
  struct Case { std::string sent; const char* status; };
  std::string many_lines = request_head();
  while (many_lines.size() <= 4096) many_lines += "X-Filler: " + std::string(100, 'f') + "\r\n";
  const Case cases[] = {
      {"GET /" + std::string(1024, 'a'), "HTTP/1.1 414"},
      {request_head() + "X-Big: " + std::string(1024, 'b'), "HTTP/1.1 431"},
      {many_lines, "HTTP/1.1 431"},
  };
  for (const auto& [sent, status] : cases) {
    RawConnection raw(bridge_->port());
    ASSERT_TRUE(raw.send(sent));
    const auto answer = raw.receive(3000ms);
    EXPECT_TRUE(answer.starts_with(status)) << answer;
    EXPECT_TRUE(raw.ended()) << status;
  }
  // Just within every limit is served.
  RawConnection fits(bridge_->port());
  ASSERT_TRUE(fits.send(request_head() + "X-Fits: " + std::string(1000 - 8, 'c') + "\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(fits.receive(3000ms).starts_with("HTTP/1.1 200"));
}

// Connections wait for their request in a room of their own, holding no worker: a crowd without
// the key, silent or halfway through a head and many times the workers, leaves every request with
// the key its answer.
TEST_F(DevBridgeLimits, IdleConnectionsWithoutTheKeyLeaveKeyedRequestsServed) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<RawConnection>(bridge_->port()));
    if (i % 2) {
      ASSERT_TRUE(idle.back()->send("GET /logo.svg HTTP/1.1\r\nHost: "));
    }
  }
  std::this_thread::sleep_for(100ms);
  std::vector<int> statuses(32, 0);
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", bridge_->port());
      client.set_read_timeout(10, 0);
      for (int i = 0; i < 4; ++i) {
        auto res = client.Post("/invoke/bootstrap", {{"X-Tallyvane-Key", key}}, "{}", "application/json");
        statuses[t * 4 + i] = res ? res->status : -1;
      }
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(statuses, std::vector<int>(32, 200));
}

// The lane is chosen by the path as the library routes it: streams asked with a fragment or an
// escaped letter are event streams too, and hold none of the three keyed workers.
TEST_F(DevBridgeLimits, EventStreamsAreKnownByTheRoutedPath) {
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (const char* path : {"/events#a", "/events#b", "/ev%u0065nts", "/%65vents#c"}) {
    streams.push_back(std::make_unique<RawConnection>(bridge_->port()));
    ASSERT_TRUE(streams.back()->send(keyed_head("GET", path) + "\r\n"));
    EXPECT_TRUE(streams.back()->receive_until(": connected", 5s).starts_with("HTTP/1.1 200")) << path;
  }
  httplib::Client client("127.0.0.1", bridge_->port());
  client.set_read_timeout(5, 0);
  auto res = client.Post("/invoke/bootstrap", {{"X-Tallyvane-Key", key}}, "{}", "application/json");
  ASSERT_TRUE(res) << "no answer while four event streams were open";
  EXPECT_EQ(res->status, 200);
}

// One byte at a time, each soon after the last, still ends at the head's deadline, counted from
// its first byte.
TEST_F(DevBridgeLimits, ADribblingClientIsCutAtTheHeadDeadline) {
  RawConnection raw(bridge_->port());
  const std::string head = request_head() + "X-Slow: " + std::string(200, 's') + "\r\n\r\n";
  std::string answer;
  for (char c : head) {
    answer = raw.receive(20ms);
    if (!answer.empty() || !raw.send(std::string(1, c))) break;
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;
}

class DevBridgeSmallRoom : public DevBridgeTest {
protected:
  tally::devbridge::ServerLimits limits() const override { return {.max_connections = 4}; }
};

// With the room full, the connection that has waited longest makes way: a newcomer is never
// turned away for connections that only wait.
TEST_F(DevBridgeSmallRoom, TheLongestWaitingConnectionMakesWay) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawConnection>(bridge_->port()));
    std::this_thread::sleep_for(50ms);
  }
  auto res = client_->Post("/invoke/bootstrap", {{"X-Tallyvane-Key", key}}, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(idle[0]->receive(1000ms), "");
  EXPECT_TRUE(idle[0]->ended());
  idle[3]->receive(50ms);
  EXPECT_FALSE(idle[3]->ended());
}

class DevBridgeSlowHeads : public DevBridgeLimits {
protected:
  tally::devbridge::ServerLimits limits() const override {
    return {.head_deadline = 2000ms, .head_grace = 100ms, .max_slow_heads = 1};
  }
};

// A head still coming after the grace takes one of the few slow places; with none left it is
// refused at once, so a crowd of slow clients cannot keep their places in the room up to the
// deadline.
TEST_F(DevBridgeSlowHeads, OnlySoManyHeadsMayBeSlow) {
  RawConnection first(bridge_->port());
  ASSERT_TRUE(first.send("GET /logo.svg HTTP/1.1\r\n"));
  std::this_thread::sleep_for(300ms);
  RawConnection second(bridge_->port());
  ASSERT_TRUE(second.send("GET /logo.svg HTTP/1.1\r\n"));
  EXPECT_TRUE(second.receive(1000ms).starts_with("HTTP/1.1 408"));
  EXPECT_TRUE(second.ended());
  EXPECT_TRUE(first.receive(50ms).empty());
  ASSERT_TRUE(first.send("Host: " + host() + "\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(first.receive(1000ms).starts_with("HTTP/1.1 200"));
}

TEST_F(DevBridgeTest, RefusesJsonNestedTooDeep) {
  const std::string deep = R"({"key":"x","value":)" + std::string(300'000, '[') + std::string(300'000, ']') + "}";
  auto res = client_->Post("/invoke/bootstrap", {{"X-Tallyvane-Key", key}}, deep, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "The request is nested more than 128 levels deep");
  EXPECT_EQ(invoke("bootstrap")["ok"], true);
}

class DevBridgeNotForTests : public DevBridgeTest {
protected:
  bool test_routes() const override { return false; }
};

// Without TALLYVANE_BRIDGE_TEST=1 nobody can queue a dialog answer, which would make any path
// count as one the user chose.
TEST_F(DevBridgeNotForTests, HasNoTestRoutes) {
  EXPECT_EQ(client_->Post("/test/dialog", {{"X-Tallyvane-Key", key}}, R"({"value":"/etc/passwd"})", "application/json")->status,
            404);
  EXPECT_EQ(client_->Get("/test/opened", {{"X-Tallyvane-Key", key}})->status, 404);
  EXPECT_EQ(invoke("bootstrap")["ok"], true);
}

// The lanes of workers, on a server of their own whose /hold requests keep their worker until
// released. The chooser reads the lane from a header.
class GuardedServerLanes : public ::testing::Test {
protected:
  void SetUp() override {
    server_ = std::make_unique<tally::devbridge::GuardedServer>(
        tally::devbridge::ServerLimits{.open_workers = 1, .max_waiting = 1, .max_streams = 1},
        [](const httplib::Request& head) {
          const auto lane = head.get_header_value("X-Lane");
          return lane == "keyed" ? tally::devbridge::Lane::keyed
                 : lane == "stream" ? tally::devbridge::Lane::stream : tally::devbridge::Lane::open;
        });
    server_->Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++holding_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      res.set_content("held", "text/plain");
    });
    server_->Get("/now", [](const httplib::Request&, httplib::Response& res) { res.set_content("now", "text/plain"); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  void TearDown() override {
    release();
    server_->stop();
    thread_.join();
  }

  // The status of a GET, to come. The fixture keeps each request until after TearDown released
  // the held ones, so that a failing test ends instead of waiting for them.
  std::shared_future<int> get(std::string path, std::string lane) {
    requests_.push_back(std::async(std::launch::async, [this, path, lane] {
      httplib::Client client("127.0.0.1", port_);
      client.set_read_timeout(10, 0);
      auto res = client.Get(path.c_str(), {{"X-Lane", lane}});
      return res ? res->status : -1;
    }).share());
    return requests_.back();
  }
  bool holding(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return holding_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::unique_ptr<tally::devbridge::GuardedServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0;
  bool released_ = false;
  std::vector<std::shared_future<int>> requests_;
};

// Each lane has its own workers and its own line: with the open lane's worker held and its one
// place in line taken, one more open request is turned away, as is a second stream; a keyed
// request is answered all the while.
TEST_F(GuardedServerLanes, EachLaneHasItsOwnWorkersAndLine) {
  auto held = get("/hold", "open");
  ASSERT_TRUE(holding(1));
  auto second = get("/hold", "open");
  auto third = get("/now", "open");
  auto stream = get("/hold", "stream");
  ASSERT_TRUE(holding(2));
  EXPECT_EQ(get("/now", "stream").get(), 503);
  EXPECT_EQ(get("/now", "keyed").get(), 200);
  // Whichever of the two came second found the line full; the other waits in it.
  const auto ready = [](const std::shared_future<int>& f) { return f.wait_for(10ms) == std::future_status::ready; };
  for (int i = 0; i < 500 && !ready(second) && !ready(third); ++i) {}
  ASSERT_NE(ready(second), ready(third));
  const auto& turned_away = ready(second) ? second : third;
  const auto& waiting = ready(second) ? third : second;
  EXPECT_EQ(turned_away.get(), 503);
  release();
  EXPECT_EQ(held.get(), 200);
  EXPECT_EQ(stream.get(), 200);
  EXPECT_EQ(waiting.get(), 200);
}

TEST(DevBridgeOptions, ReadTheEnvironment) {
  struct Case { const char* test; bool routes; bool valid; };
  constexpr Case cases[] = {{nullptr, false, true}, {"", false, true}, {"0", false, true}, {"1", true, true},
                            {"yes", false, false}};
  for (auto [test, routes, valid] : cases) {
    if (test) ::setenv("TALLYVANE_BRIDGE_TEST", test, 1);
    else ::unsetenv("TALLYVANE_BRIDGE_TEST");
    auto options = tally::devbridge::options_from_environment();
    EXPECT_EQ(options.has_value(), valid) << (test ? test : "unset");
    if (options) {
      EXPECT_EQ(options->test_routes, routes) << (test ? test : "unset");
    }
  }
  ::unsetenv("TALLYVANE_BRIDGE_TEST");
}

}  // namespace
