// The shell plugins the page calls by "plugin:<plugin>|<call>" names: dialogs, opener, process and
// the updater's slot. Both hosts route through this one class; only the platform half differs.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/app/reply_value.hpp"
#include "tally/host/chosen_paths.hpp"

namespace tally::host {

// Same shape as the back end's reply function: ok, then the value or the error text as a string.
using Reply = std::function<void(bool ok, app::ReplyValue value)>;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct OpenRequest {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::string default_path;
};

struct SaveRequest {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { info, warning, error };

// What the plugins need of the platform. Each callback runs exactly once, on the host's own loop.
class Desktop {
public:
  virtual ~Desktop() = default;
  virtual void message(const std::string& title, const std::string& text, MessageKind kind,
                       std::function<void()> done) = 0;
  virtual void confirm(const std::string& title, const std::string& text,
                       std::function<void(std::expected<bool, std::string>)> done) = 0;
  // The chosen paths; an empty list when the user cancelled.
  virtual void open(const OpenRequest& request,
                    std::function<void(std::expected<std::vector<std::string>, std::string>)> done) = 0;
  virtual void save(const SaveRequest& request,
                    std::function<void(std::expected<std::optional<std::string>, std::string>)> done) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_path(const std::string& path) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> reveal_path(const std::string& path) = 0;
  virtual void restart() = 0;
  virtual void exit(int code) = 0;
};

// The updater's calls; the updater library fills this slot.
class UpdaterPlugin {
public:
  virtual ~UpdaterPlugin() = default;
  virtual void check(Reply reply) = 0;
  virtual void download_and_install(Reply reply) = 0;
};

class Plugins {
public:
  Plugins(Desktop& desktop, ChosenPaths& chosen) : desktop_(desktop), chosen_(chosen) {}

  void set_updater(UpdaterPlugin* updater) { updater_ = updater; }

  // Handles a "plugin:..." call and replies once. False (nothing replied) when the name is no
  // plugin call of ours.
  bool handle(std::string_view name, const nlohmann::json& args, Reply reply);

  // The application's window title, used when the page gives a dialog none.
  static constexpr std::string_view default_title = "Tallyvane";

private:
  void dialog_message(const nlohmann::json& args, Reply reply);
  void dialog_confirm(const nlohmann::json& args, Reply reply);
  void dialog_open(const nlohmann::json& args, Reply reply);
  void dialog_save(const nlohmann::json& args, Reply reply);

  Desktop& desktop_;
  ChosenPaths& chosen_;
  UpdaterPlugin* updater_ = nullptr;
};

}  // namespace tally::host
