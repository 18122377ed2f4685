// The services the back end needs from whatever hosts it: the desktop window or the dev bridge.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tally::app {

class Host {
public:
  virtual ~Host() = default;

  // Sends an event ("data-changed", "backup-completed") to the page. Safe from any thread.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // The system's default program for a URL or a file, and the file manager. On failure, the text
  // the command replies with.
  [[nodiscard]] virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_path(const std::string& path) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> reveal_path(const std::string& path) = 0;

  // The page may read or write outside the data folder only where the user pointed a dialog
  // during this run; the host records every path its dialogs returned.
  virtual bool is_user_chosen_path(const std::string& path) const = 0;

  // A file the program wrote and names to the page (a new backup archive): besides what the
  // user chose, the only kind of path that reveal_path shows.
  virtual void record_written_path(const std::string& path) = 0;
};

}  // namespace tally::app
