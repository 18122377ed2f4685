// The record of every path a dialog returned during this run (the page's only way to files
// outside the data folder), and beside it the files the program wrote and named to the page.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace tally::host {

class ChosenPaths {
public:
  // Records a path a dialog returned (a file, or a folder the user picked).
  void record(const std::string& path, bool is_folder = false);

  // True when `path` names exactly a path a dialog returned. A relative path counts from the
  // current folder; links in the existing part are followed and "." and ".." resolved as the
  // system does, so "/a/b/../c" is "/a/c" unless b is a link.
  bool contains(const std::string& path) const;

  // True when `path` is a recorded path or lies inside a folder the user picked.
  bool covers(const std::string& path) const;

  // A file the program itself wrote where the page may show it (a new backup archive). Kept
  // apart from the chosen paths: the page may show such a file, not read or overwrite it.
  void record_written(const std::string& path);
  bool wrote(const std::string& path) const;

private:
  mutable std::mutex mutex_;
  std::set<std::string> files_;
  std::set<std::string> folders_;
  std::set<std::string> written_;
};

// The absolute form, links of the existing part followed, used for the comparisons above ("" for
// the empty path).
std::string normal_path(const std::string& path);

}  // namespace tally::host
