// Helpers shared by the updater's tests: temporary folders, running the fixture tools, files,
// and the loopback HTTPS server.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Both spawns below pass it on, so child processes
// inherit the test's environment.
extern char** environ;

namespace tally::app::updater::testing {

namespace fs = std::filesystem;

// The build must define the macro as the path of the testdata folder.
inline const fs::path testdata = TALLY_UPDATER_TESTDATA;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string p = (fs::temp_directory_path() / "tally-updater-test-XXXXXX").string();
    // `mkdtemp` writes the chosen name over the X's in place, so `path` can be set only
    // afterwards.
    if (!::mkdtemp(p.data())) throw std::runtime_error("mkdtemp failed");
    path = p;
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The pointers lead into the strings of `args`, which must stay alive and unchanged until the
// spawn is done. The null at the end is how the spawned program finds the end of its arguments.
inline std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a program to its end with its output discarded; throws unless it exits with 0.
inline void run(std::vector<std::string> args) {
  auto argv = argv_of(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected; stderr is inherited, so a failing tool's own message still
  // shows in the test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // `posix_spawnp` searches PATH and returns its error number instead of setting `errno`.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal has no exit code, so it is ruled out before the code is looked
  // at.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

// A file that cannot be opened gives an empty string, not an exception.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes on return, so the bytes are written out before a tool or the server opens the
// file.
inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string to_base64(const std::string& bytes) {
  // The macro counts the terminating NUL: 42 bytes need 57 characters here, of which 56 remain.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Decoded bytes never outnumber the characters, so `text.size()` is room enough. With no end
// pointer given, libsodium itself fails on leftover characters, a newline among them.
inline std::string from_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64 in a test fixture");
  out.resize(len);
  return out;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Signs `file` with the key pair `name` in `keys` and the trusted comment given; answers the
// .minisig text.
inline std::string sign(const fs::path& keys, const std::string& name, const fs::path& file, bool legacy,
                        const std::string& comment = "tallyvane test release") {
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> args{"minisign", "-S", "-s", (keys / (name + ".key")).string(), "-m", file.string(),
                                "-x", sig.string(), "-t", comment};
  // Without `-l` the tool signs the hash of the file; with it, the bytes themselves.
  if (legacy) args.push_back("-l");
  run(args);
  return read_file(sig);
}

// A port on 127.0.0.1 that nothing listens on.
inline int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system pick a free port and `getsockname` tells which. Closing the socket
  // frees it again, so nothing reserves the number afterwards.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// The Python HTTPS server of testdata/, serving `root` with the given certificate.
class HttpsServer {
public:
  // The server reports its port as the first line of its stdout, which arrives through a pipe.
  // Waiting for that line also means the constructor returns only once a port is known.
  HttpsServer(const fs::path& root, const fs::path& cert, const fs::path& key) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{"python3", (testdata / "https_server.py").string(), "--dir", root.string(),
                                  "--cert", cert.string(), "--key", key.string()};
    auto argv = argv_of(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start python3");
    }
    // This process has closed its copy of the write end, so a server that exits early ends the
    // loop with end of file. Each wait for a byte lasts at most 15 seconds. An empty or
    // non-numeric line becomes port 0, which counts as a failed start.
    std::string line;
    pollfd p{.fd = out[0], .events = POLLIN, .revents = 0};
    char c;
    while (::poll(&p, 1, 15000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      // The destructor does not run when a constructor throws, so the child has to be stopped
      // here.
      stop();
      throw std::runtime_error("the HTTPS test server did not start");
    }
  }
  ~HttpsServer() { stop(); }
  // A copy would signal and wait for the same process a second time.
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
  // Waiting after the signal leaves no zombie. The guard matters because `kill` with -1 would
  // signal every process this user may signal; resetting `pid_` makes a second call do nothing.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tally::app::updater::testing
