// A host that does nothing: benchmarks drive the back end without a window or a page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/app/host.hpp"

namespace tally::bench {

class NullHost : public app::Host {
public:
  void emit(std::string_view, const nlohmann::json&) override {}
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> open_path(const std::string&) override { return {}; }
  std::expected<void, std::string> reveal_path(const std::string&) override { return {}; }
  bool is_user_chosen_path(const std::string&) const override { return false; }
  void record_written_path(const std::string&) override {}
};

// Every path counts as chosen in a dialog: a benchmark reads and writes only its own folders.
class ChoosingHost : public NullHost {
public:
  bool is_user_chosen_path(const std::string&) const override { return true; }
};

}  // namespace tally::bench
