// Private temporary folders.
#include "tally/backup/private_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tally::backup {

[[nodiscard]] std::expected<PrivateDir, std::error_code> PrivateDir::create(std::string_view prefix) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(ec);
  FolderUse use = FolderUse::shared(base);
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()));
  return PrivateDir(std::filesystem::path(pattern), std::move(use));
}

PrivateDir::~PrivateDir() {
  if (path_.empty()) return;
  // remove_all never follows links: a link inside is removed, not what it points to.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tally::backup
