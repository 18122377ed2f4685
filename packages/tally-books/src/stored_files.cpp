// Resolving stored-file paths against the data folder.
#include "tally/books/stored_files.hpp"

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

}  // namespace

std::optional<std::filesystem::path> resolve_data_file(const std::filesystem::path& data_dir, std::string_view rel) {
  if (!is_plain_relative(rel)) return std::nullopt;
  std::filesystem::path full = data_dir / "files" / std::filesystem::path(rel);
  std::error_code ec;
  if (!std::filesystem::exists(full, ec)) return std::nullopt;
  return full;
}

}  // namespace tally::books
