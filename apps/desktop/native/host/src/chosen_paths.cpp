// Chosen paths are compared in one normal form so that the page cannot reach a recorded path's
// neighbours by spelling it differently.
#include "tally/host/chosen_paths.hpp"

#include <filesystem>
#include <system_error>

namespace tally::host {

std::string normal_path(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return {};
  // Links in the part that exists are followed first: "link/.." is where the system goes from
  // the link's target, not the folder that holds the link.
  auto normal = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) return {};
  // "/a/b/" and "/a/b" name the same entry.
  if (normal.has_filename() == false && normal.has_parent_path() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal.string();
}

void ChosenPaths::record(const std::string& path, bool is_folder) {
  auto normal = normal_path(path);
  if (normal.empty()) return;
  std::lock_guard lock(mutex_);
  files_.insert(normal);
  if (is_folder) folders_.insert(normal);
}

bool ChosenPaths::contains(const std::string& path) const {
  auto normal = normal_path(path);
  if (normal.empty()) return false;
  std::lock_guard lock(mutex_);
  return files_.contains(normal);
}

bool ChosenPaths::covers(const std::string& path) const {
  auto normal = normal_path(path);
  if (normal.empty()) return false;
  std::lock_guard lock(mutex_);
  if (files_.contains(normal)) return true;
  for (const auto& folder : folders_) {
    auto prefix = folder.ends_with('/') ? folder : folder + '/';
    if (normal.starts_with(prefix)) return true;
  }
  return false;
}

void ChosenPaths::record_written(const std::string& path) {
  auto normal = normal_path(path);
  if (normal.empty()) return;
  std::lock_guard lock(mutex_);
  written_.insert(normal);
}

bool ChosenPaths::wrote(const std::string& path) const {
  auto normal = normal_path(path);
  if (normal.empty()) return false;
  std::lock_guard lock(mutex_);
  return written_.contains(normal);
}

}  // namespace tally::host
