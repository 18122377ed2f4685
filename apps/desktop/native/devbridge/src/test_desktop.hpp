// The plugins' platform half in the dev bridge: nobody sits in front of it, so dialogs are
// answered from a queue that a test fills, and the opener records instead of opening.
#pragma once

#include <deque>
#include <mutex>

#include "tally/host/plugins.hpp"

namespace tally::devbridge {

class TestDesktop final : public host::Desktop {
public:
  // Queues the answer of the next confirm, open or save dialog. `kind` ("confirm", "open",
  // "save", or empty for any) is checked against the dialog that takes it.
  void queue_answer(std::string kind, nlohmann::json value);

  // Everything the opener and the process plugin were asked to do, in order:
  // {"kind":"url"|"path"|"reveal", "target":…}, {"kind":"restart"}, {"kind":"exit","code":n}.
  nlohmann::json opened() const;

  void message(const std::string& title, const std::string& text, host::MessageKind kind,
               std::function<void()> done) override;
  void confirm(const std::string& title, const std::string& text,
               std::function<void(std::expected<bool, std::string>)> done) override;
  void open(const host::OpenRequest& request,
            std::function<void(std::expected<std::vector<std::string>, std::string>)> done) override;
  void save(const host::SaveRequest& request,
            std::function<void(std::expected<std::optional<std::string>, std::string>)> done) override;
  [[nodiscard]] std::expected<void, std::string> open_url(const std::string& url) override;
  [[nodiscard]] std::expected<void, std::string> open_path(const std::string& path) override;
  [[nodiscard]] std::expected<void, std::string> reveal_path(const std::string& path) override;
  // The bridge's life belongs to whoever started it: these are recorded, not carried out.
  void restart() override;
  void exit(int code) override;

private:
  [[nodiscard]] std::expected<nlohmann::json, std::string> next_answer(std::string_view kind);
  void record(nlohmann::json entry);

  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, nlohmann::json>> answers_;
  nlohmann::json opened_ = nlohmann::json::array();
};

}  // namespace tally::devbridge
