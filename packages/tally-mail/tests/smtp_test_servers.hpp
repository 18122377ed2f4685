// SMTP peers on 127.0.0.1 for the tests, started by the tests themselves:
//   AiosmtpdPeer   a real SMTP server (Debian's python3-aiosmtpd, run by /usr/bin/python3):
//                  plain, STARTTLS or TLS from the first byte, reporting every command it handled
//                  and what Python's email package reads from each message;
//   ScriptedPeer   a small server of our own that answers from a script, for the failure paths a
//                  real server will not take (no greeting, silence, odd extensions);
//   test_ca()      a certificate authority and a "localhost" server certificate made by openssl at
//                  test time; SSL_CERT_FILE points the client's trust at that CA.
// Also python_summary(): what Python's email package reads from a built message.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tally::mail::testing {

inline const char* python = "/usr/bin/python3";

inline std::filesystem::path mail_test_dir() { return TALLY_MAIL_TEST_DIR; }

// A child process with its standard input and output on pipes.
class ChildProcess {
public:
  explicit ChildProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~ChildProcess() {
    stop();
    ::close(stdout_);
  }
  // Ends the child; a reader of its output then sees the end of it.
  void stop() {
    if (pid_ < 0) return;
    ::close(stdin_);  // the peers end when their input closes
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of output without its line feed; none at the end of the output.
  std::optional<std::string> read_line() {
    std::string line;
    char c;
    for (;;) {
      const ssize_t n = ::read(stdout_, &c, 1);
      if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
      if (c == '\n') return line;
      line += c;
    }
  }

private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

inline void run_or_throw(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The test CA and the server certificate (subject alternative name DNS:localhost only, so that
// connecting as "127.0.0.1" fails the name check). Made once per test program.
struct TestCa {
  std::filesystem::path dir, ca_cert, server_cert, server_key;
};

inline const TestCa& test_ca() {
  static const TestCa ca = [] {
    TestCa out;
    out.dir = std::filesystem::temp_directory_path() / ("tallyvane-test-ca-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out.dir);
    out.ca_cert = out.dir / "ca.pem";
    out.server_cert = out.dir / "server.pem";
    out.server_key = out.dir / "server.key";
    const std::string d = out.dir.string();
    const std::string quiet = " >/dev/null 2>&1";
    run_or_throw("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                 "'/CN=Tallyvane Test CA' -addext basicConstraints=critical,CA:TRUE -addext "
                 "keyUsage=critical,keyCertSign -keyout " + d + "/ca.key -out " + d + "/ca.pem" + quiet);
    run_or_throw("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' -keyout " +
                 d + "/server.key -out " + d + "/server.csr" + quiet);
    std::ofstream(out.dir / "ext.cnf") << "subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n";
    run_or_throw("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                 "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + d + "/server.pem" + quiet);
    // Set once, before any client connects, and left for the whole program.
    ::setenv("SSL_CERT_FILE", out.ca_cert.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(test_ca().dir); });
    return out;
  }();
  return ca;
}

struct PeerOptions {
  std::string mode = "plain";       // "plain", "starttls" or "tls"
  std::optional<std::string> user;  // "login:password" that AUTH accepts
  std::string auth = "PLAIN,LOGIN"; // mechanisms offered
  bool auth_without_tls = false;
  bool no_smtputf8 = false;
  std::string refuse_rcpt;          // RCPT of an address containing this is refused (550)
  bool refuse_noop = false;
  bool no_summary = false;          // answer DATA without parsing the message (benchmarks)
};

class AiosmtpdPeer {
public:
  explicit AiosmtpdPeer(PeerOptions options = {}) {
    std::vector<std::string> argv{python, (mail_test_dir() / "smtp_peer.py").string(), "--mode", options.mode,
                                  "--auth", options.auth};
    if (options.mode != "plain") {
      const TestCa& ca = test_ca();
      argv.insert(argv.end(), {"--cert", ca.server_cert.string(), "--key", ca.server_key.string()});
    }
    if (options.user) argv.insert(argv.end(), {"--user", *options.user});
    if (options.auth_without_tls) argv.push_back("--auth-without-tls");
    if (options.no_smtputf8) argv.push_back("--no-smtputf8");
    if (!options.refuse_rcpt.empty()) argv.insert(argv.end(), {"--refuse-rcpt", options.refuse_rcpt});
    if (options.refuse_noop) argv.push_back("--refuse-noop");
    if (options.no_summary) argv.push_back("--no-summary");
    child_ = std::make_unique<ChildProcess>(argv);
    auto first = child_->read_line();
    if (!first) throw std::runtime_error("the SMTP peer did not start");
    port_ = nlohmann::json::parse(*first).at("port").get<std::uint16_t>();
    reader_ = std::thread([this] {
      while (auto line = child_->read_line()) {
        auto event = nlohmann::json::parse(*line, nullptr, /*allow_exceptions=*/false);
        if (event.is_discarded()) event = {{"event", "unreadable"}, {"line", *line}};
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        cv_.notify_all();
      }
    });
  }
  ~AiosmtpdPeer() {
    child_->stop();
    reader_.join();
  }

  std::uint16_t port() const { return port_; }

  std::vector<nlohmann::json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.at("event").get<std::string>());
    return out;
  }
  std::vector<nlohmann::json> events_of(std::string_view name) {
    std::vector<nlohmann::json> out;
    for (const auto& e : events())
      if (e.at("event") == name) out.push_back(e);
    return out;
  }
  // Waits until `count` events named `name` have arrived (they are printed before the reply goes
  // out, but read by another thread); returns them.
  std::vector<nlohmann::json> wait_for(std::string_view name, std::size_t count = 1,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    const auto matching = [&] {
      std::vector<nlohmann::json> out;
      for (const auto& e : events_)
        if (e.at("event") == name) out.push_back(e);
      return out;
    };
    cv_.wait_for(lock, timeout, [&] { return matching().size() >= count; });
    return matching();
  }

private:
  std::unique_ptr<ChildProcess> child_;
  std::uint16_t port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<nlohmann::json> events_;
};

// A plain-text SMTP server that answers every command line from a script. Connections are served
// one after the other until the peer is destroyed; every line received is recorded.
class ScriptedPeer {
public:
  struct Script {
    bool greet = true;  // false: accept and say nothing, ever
    std::string greeting = "220 scripted.test ESMTP";
    // EHLO answer lines after the first; the last one is sent with "250 ".
    std::vector<std::string> extensions = {"8BITMIME", "SMTPUTF8", "AUTH PLAIN LOGIN"};
    // Replies by command prefix (first match wins), each a full reply without the final CRLF.
    std::vector<std::pair<std::string, std::string>> replies;
    // Stop answering (but keep the connection open) once this many commands arrived; 0: never.
    std::size_t silent_after = 0;
  };

  explicit ScriptedPeer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("scripted peer cannot listen");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The command words received (the first word of each line, message lines left out).
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    std::lock_guard lock(mutex_);
    for (const auto& l : command_lines_) out.push_back(l.substr(0, l.find(' ')));
    return out;
  }

private:
  bool wait_readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  void send_reply(int fd, const std::string& reply) {
    const std::string bytes = reply + "\r\n";
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  std::string reply_for(const std::string& line) {
    for (const auto& [prefix, reply] : script_.replies)
      if (line.rfind(prefix, 0) == 0) return reply;
    if (line.rfind("EHLO", 0) == 0) {
      std::string out = "250-scripted.test";
      for (std::size_t i = 0; i < script_.extensions.size(); ++i)
        out += std::string("\r\n250") + (i + 1 < script_.extensions.size() ? "-" : " ") + script_.extensions[i];
      if (script_.extensions.empty()) out[3] = ' ';
      return out;
    }
    if (line.rfind("AUTH", 0) == 0) return "235 2.7.0 Authentication successful";
    if (line.rfind("DATA", 0) == 0) return "354 End data with <CR><LF>.<CR><LF>";
    if (line.rfind("QUIT", 0) == 0) return "221 Bye";
    return "250 OK";
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (script_.greet) send_reply(fd, script_.greeting);
      std::string buffer;
      bool in_data = false, open = true;
      std::size_t commands = 0;
      while (open && wait_readable(fd)) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t eol; open && (eol = buffer.find("\r\n")) != std::string::npos;) {
          const std::string line = buffer.substr(0, eol);
          buffer.erase(0, eol + 2);
          {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            if (!in_data) command_lines_.push_back(line);
          }
          if (in_data) {
            if (line == ".") {
              in_data = false;
              send_reply(fd, "250 OK queued");
            }
            continue;
          }
          ++commands;
          if (!script_.greet || (script_.silent_after && commands >= script_.silent_after)) continue;
          const std::string reply = reply_for(line);
          send_reply(fd, reply);
          if (reply.rfind("354", 0) == 0) in_data = true;
          if (line == "QUIT") open = false;
        }
      }
      ::close(fd);
    }
  }

  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> command_lines_;
};

// A port on 127.0.0.1 where nothing listens (bound and closed again).
inline std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// What Python's email package reads from `message` (see mail_summary.py).
inline nlohmann::json python_summary(const std::string& message) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("tallyvane-message-" + std::to_string(::getpid()) + "-" +
                     std::to_string(std::hash<std::string>{}(message)) + ".eml");
  std::ofstream(file, std::ios::binary) << message;
  ChildProcess child({python, (mail_test_dir() / "parse_message.py").string(), file.string()});
  auto line = child.read_line();
  std::filesystem::remove(file);
  if (!line) throw std::runtime_error("parse_message.py printed nothing");
  return nlohmann::json::parse(*line);
}

}  // namespace tally::mail::testing
