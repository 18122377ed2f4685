// Checking for, downloading, verifying and installing updates.
#include "tally/app/updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "http.hpp"
#include "install.hpp"
#include "tally/app/updater/minisign.hpp"

namespace tally::app::updater {
namespace {

constexpr std::string_view not_configured = "Updates are not configured in this build";

// Both settings are required. Checking and installing each start here, so a build lacking either
// fails before any network use.
[[nodiscard]] std::expected<PublicKey, std::string> configured_key(const UpdaterConfig& config) {
  if (config.endpoint.empty() || config.public_key.empty()) return std::unexpected(std::string(not_configured));
  return parse_public_key(config.public_key);
}

// A folder only this user can enter (mkdtemp makes it 0700), holding the download until it has
// been checked; removed with everything in it when the install attempt ends.
class PrivateDownload {
public:
  // The file goes before the folder, because `rmdir` removes only an empty one. The tests on each
  // member cover an `open` that failed partway.
  ~PrivateDownload() {
    if (fd_ >= 0) ::close(fd_);
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }

  // Each member is set only once its step has succeeded, so the destructor removes just what was
  // created. It must succeed before `fd` or `read_back` is used.
  [[nodiscard]] std::expected<void, std::string> open() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string dir = (base / "tallyvane-update-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
      return std::unexpected(std::string("Could not create a temporary folder for the update: ") + std::strerror(errno));
    dir_ = dir;
    std::string file = dir_ + "/package-XXXXXX";
    // Close-on-exec keeps the descriptor out of programs this process may start during the
    // download.
    fd_ = ::mkostemp(file.data(), O_CLOEXEC);
    if (fd_ < 0)
      return std::unexpected(std::string("Could not create a temporary file for the update: ") + std::strerror(errno));
    file_ = file;
    return {};
  }

  // The descriptor stays owned by this object; callers must not close it.
  int fd() const { return fd_; }

  // Reads through the descriptor that was written to, not by path, so a file swapped in under the
  // same name would not be picked up.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_back() const {
    // Uses the current `errno`, so it has to be called right after the failing call.
    auto fail = [] { return std::unexpected(std::string("Could not read the downloaded update: ") + std::strerror(errno)); };
    struct stat st{};
    // The download moves the offset as it writes, so reading has to go back to the start first.
    if (::fstat(fd_, &st) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return fail();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t r = ::read(fd_, bytes.data() + got, bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fail();
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    // If the file ended sooner than `fstat` said, this drops the zero bytes that were never
    // filled, and they do not enter the signature check.
    bytes.resize(got);
    return bytes;
  }

private:
  std::string dir_;
  std::string file_;
  int fd_ = -1;
};

// The manifest is not signed; the signature's trusted comment is. A signed older build offered as
// a newer version (a rollback), or another platform's build, would otherwise verify and install.
// The comment must be the claim itself, "tallyvane <version> <platform>": finding the words
// anywhere in it would let "tallyvane 1.0.0 linux-x86_64 built 2024.12.1" pass for 2024.12.1.
[[nodiscard]] std::expected<void, std::string> check_signed_claims(std::string_view comment, const UpdateInfo& update) {
  const std::string platform(platform_key());
  const std::string claim = "tallyvane " + update.version + " " + platform;
  if (comment == claim) return {};
  // Which part differs, when the comment has the claim's shape.
  const auto first = comment.find(' ');
  const auto second = first == std::string_view::npos ? first : comment.find(' ', first + 1);
  // The shape is "tallyvane" and exactly two spaces. A third space, even a trailing one, gets the
  // general message at the end.
  if (second != std::string_view::npos && comment.substr(0, first) == "tallyvane" &&
      comment.find(' ', second + 1) == std::string_view::npos) {
    // In "tallyvane 1.0.0 linux-x86_64" the spaces are at 9 and 15, so this takes 5 characters
    // from position 10: "1.0.0".
    if (comment.substr(first + 1, second - first - 1) != update.version)
      return std::unexpected("The update's signature is for another version than " + update.version);
    // The first word and the version match but the whole does not, so only the platform can
    // differ.
    return std::unexpected("The update's signature is for another platform than " + platform);
  }
  return std::unexpected("The update's signature does not say \"" + claim + "\"");
}

}  // namespace

// An empty optional means that nothing newer is offered, which is a success and not an error.
[[nodiscard]] std::expected<std::optional<UpdateInfo>, std::string> check(const UpdaterConfig& config) {
  // The key is not used for the manifest. It is parsed here so that an unusable key is reported
  // before an update is offered that could not be verified.
  if (auto key = configured_key(config); !key) return std::unexpected(key.error());
  auto body = https_get_text(config.endpoint, config.ca_file, config.max_manifest_bytes,
                             "The update manifest is larger than " + std::to_string(config.max_manifest_bytes) + " bytes");
  if (!body) return std::unexpected(body.error());
  return read_manifest(*body, config.current_version, platform_key());
}

// The installed program is touched only by the last statement. Every earlier step can return an
// error and leave it as it was.
[[nodiscard]] std::expected<void, std::string> download_and_install(const UpdaterConfig& config, const UpdateInfo& update,
                                                      const ProgressFn& progress) {
  auto key = configured_key(config);
  if (!key) return std::unexpected(key.error());
  if (config.install_path.empty()) return std::unexpected("Could not find the installed program to update");

  // A local object, so each return below also deletes the download.
  PrivateDownload download;
  if (auto ok = download.open(); !ok) return std::unexpected(ok.error());
  if (auto ok = https_get_to_fd(update.url, config.ca_file, download.fd(), progress, config.max_package_bytes,
                                "The update package is larger than " + std::to_string(config.max_package_bytes) + " bytes");
      !ok)
    return std::unexpected(ok.error());
  // Verify exactly the bytes that get installed: read once, check, write those.
  auto bytes = download.read_back();
  if (!bytes) return std::unexpected(bytes.error());
  auto comment = verify_minisign(*bytes, update.signature, *key);
  if (!comment) return std::unexpected(comment.error());
  // A valid signature only shows that the release key signed these bytes; this ties them to the
  // version that was offered and to this platform.
  if (auto claims = check_signed_claims(*comment, update); !claims) return std::unexpected(claims.error());
  return replace_file_atomically(config.install_path, *bytes);
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

[[nodiscard]] std::expected<nlohmann::json, std::string> Updater::invoke(std::string_view command, const nlohmann::json& args,
                                                           const EmitFn& emit) {
  // The shell's plugin boundary: anything thrown below becomes the reply's text.
  try {
    return invoke_locked(command, args, emit);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Update failed: ") + e.what());
  }
}

// Takes `mutex_` itself and holds it for the whole command, download included, so commands on one
// `Updater` run one at a time and `offered_` cannot change under an install. `emit` is therefore
// called with the lock held.
[[nodiscard]] std::expected<nlohmann::json, std::string> Updater::invoke_locked(std::string_view command, const nlohmann::json&,
                                                                  const EmitFn& emit) {
  constexpr std::string_view prefix = "plugin:updater|";
  // The prefix is optional: "check" and "plugin:updater|check" are the same command.
  if (command.starts_with(prefix)) command.remove_prefix(prefix.size());
  std::lock_guard lock(mutex_);

  if (command == "check") {
    auto found = check(config_);
    if (!found) return std::unexpected(found.error());
    // An empty result also replaces an earlier offer, whereas a failed check returns above and
    // keeps it.
    offered_ = *found;
    if (!offered_) return nlohmann::json(nullptr);
    return nlohmann::json{{"version", offered_->version},
                          {"notes", offered_->notes},
                          {"date", offered_->date ? nlohmann::json(*offered_->date) : nlohmann::json(nullptr)}};
  }
  if (command == "download_and_install") {
    // Installs the update that the last check reported, even if the manifest has changed since.
    // Only when none is held does it look for one itself.
    if (!offered_) {
      auto found = check(config_);
      if (!found) return std::unexpected(found.error());
      offered_ = *found;
    }
    if (!offered_) return std::unexpected("No update is available");
    auto progress = [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
      if (emit)
        emit("updater-progress", {{"downloaded", downloaded},
                                  {"total", total ? nlohmann::json(*total) : nlohmann::json(nullptr)}});
    };
    if (auto ok = download_and_install(config_, *offered_, progress); !ok) return std::unexpected(ok.error());
    // Reached only on success. After a failure the offer stays, so a retry needs no new check.
    offered_.reset();
    return nlohmann::json(nullptr);
  }
  // The prefix was stripped above and is put back, so the message reads the same for both
  // spellings.
  return std::unexpected("Command " + std::string(prefix) + std::string(command) + " not found");
}

}  // namespace tally::app::updater
