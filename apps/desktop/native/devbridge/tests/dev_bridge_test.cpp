// The dev bridge over real HTTP on loopback, around a small recording back end: the guards, the
// command path, the served page, the dialog queue and scoped files, the opener record, events.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

  bool send(const std::string& text) { return connected_ && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }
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
  // Whether the peer closed the connection by the end of the last receive.
  bool ended() const { return ended_; }

private:
  int fd_;
  bool connected_ = false;
  bool ended_ = false;
};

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
  std::thread listener([&] {
    httplib::Client events("127.0.0.1", bridge_->port());
    events.set_read_timeout(10, 0);
    events.Get("/events", {{"X-Tallyvane-Key", key}}, [&](const char* data, size_t len) {
      received.append(data, len);
      return received.find("recurring-ran") == std::string::npos;  // stop after the event
    });
  });
  std::this_thread::sleep_for(200ms);  // let the stream open before the event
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

// Connections that never finish their request are dropped soon, so a crowd of them cannot keep
// the workers from a real request for long.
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
            .max_slow_heads = 3, .workers = 3, .max_waiting = 2};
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

// One byte at a time, each well within the read timeout, still ends at the head's deadline.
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

// Beyond the workers and the connections allowed to wait for one, a connection is turned away at
// once instead of queueing without end; once the crowd's deadline passed, requests are served.
TEST_F(DevBridgeLimits, ConnectionsBeyondTheWaitingLimitAreTurnedAway) {
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 5; ++i) {
    crowd.push_back(std::make_unique<RawConnection>(bridge_->port()));
    ASSERT_TRUE(crowd.back()->send("G"));
    std::this_thread::sleep_for(50ms);
  }
  RawConnection late(bridge_->port());
  EXPECT_TRUE(late.receive(500ms).starts_with("HTTP/1.1 503"));
  std::this_thread::sleep_for(1200ms);
  auto res = client_->Get("/logo.svg");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

class DevBridgeSlowHeads : public DevBridgeLimits {
protected:
  tally::devbridge::ServerLimits limits() const override {
    return {.head_deadline = 2000ms, .head_grace = 100ms, .max_slow_heads = 1, .workers = 4};
  }
};

// A head still coming after the grace takes one of the few slow places; with none left it is
// refused at once, so slow clients leave the other workers to everyone else.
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
