// The plugins' platform half inside the window: GTK message boxes and file choosers, the desktop's
// default programs and file manager, and the process's own end or restart.
#pragma once

#include <gtk/gtk.h>

#include "tally/host/plugins.hpp"

namespace tally::shell {

class GtkDesktop final : public host::Desktop {
public:
  explicit GtkDesktop(GtkWindow* parent) : parent_(parent) {}
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  void message(const std::string& title, const std::string& text, host::MessageKind kind,
               std::function<void()> done) override;
  void confirm(const std::string& title, const std::string& text,
               std::function<void(std::expected<bool, std::string>)> done) override;
  void open(const host::OpenRequest& request,
            std::function<void(std::expected<std::vector<std::string>, std::string>)> done) override;
  void save(const host::SaveRequest& request,
            std::function<void(std::expected<std::optional<std::string>, std::string>)> done) override;
  // Safe from any thread: the work is done on the main loop, the caller waits for its outcome.
  [[nodiscard]] std::expected<void, std::string> open_url(const std::string& url) override;
  [[nodiscard]] std::expected<void, std::string> open_path(const std::string& path) override;
  [[nodiscard]] std::expected<void, std::string> reveal_path(const std::string& path) override;
  void restart() override;
  void exit(int code) override;

  // How the event loop ended: a code to exit with, or a restart.
  bool restart_requested() const { return restart_; }
  int exit_code() const { return exit_code_; }
  void set_exit_code(int code) { exit_code_ = code; }

private:
  GtkWindow* parent_;
  bool restart_ = false;
  int exit_code_ = 0;
};

// Runs `fn` on the main loop: at once when called there, else queued.
void on_main(std::function<void()> fn);

}  // namespace tally::shell
