// Resolving stored-file paths against the data folder.
#include "tally/books/stored_files.hpp"

#include <algorithm>
#include <system_error>

namespace tally::books {

namespace {

// Empty, climbing (".." anywhere, which also refuses a name that merely holds two dots: the cost
// of a simple rule that cannot be talked around), rooted ("/x", "\x") or drive-qualified ("C:x")
// paths never name a stored file. A NUL would cut the path short at the system call.
bool is_plain_relative(std::string_view rel) {
  if (rel.empty()) return false;
  if (rel.find("..") != std::string_view::npos) return false;
  if (rel.find('\0') != std::string_view::npos) return false;
  if (rel.front() == '/' || rel.front() == '\\') return false;
  if (rel.size() >= 2 && rel[1] == ':') return false;
  std::filesystem::path p(rel);
  return !p.has_root_path() && p.is_relative();
}

// True when `path`, with every link followed, still lies inside `root` (also resolved): a stored
// name that is a link to /etc/… or to another user's files is no file of ours.
bool stays_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  const auto real_root = std::filesystem::canonical(root, ec);
  if (ec) return false;
  const auto differ = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  return differ.first == real_root.end() && real != real_root;
}

}  // namespace

std::optional<std::filesystem::path> resolve_data_file(const std::filesystem::path& data_dir, std::string_view rel) {
  if (!is_plain_relative(rel)) return std::nullopt;
  const std::filesystem::path files = data_dir / "files";
  std::filesystem::path full = files / std::filesystem::path(rel);
  // canonical fails for a name that does not exist (or a dangling link), so this is the
  // existence check too.
  if (!stays_inside(full, files)) return std::nullopt;
  return full;
}

}  // namespace tally::books
