// "plugin:updater|…" over the updater library. Its calls block on the network, so each runs on a
// thread of its own and replies from there; the shell hands the reply to the main loop.
#include "updater_plugin.hpp"

#include <thread>

#include "tally/app/updater/updater.hpp"

namespace tally::shell {

namespace {

class UpdaterPlugin final : public host::UpdaterPlugin {
public:
  explicit UpdaterPlugin(app::Host& host) : host_(host), updater_(app::updater::compiled_config()) {}

  void check(host::Reply reply) override { run("check", std::move(reply)); }
  void download_and_install(host::Reply reply) override { run("download_and_install", std::move(reply)); }

private:
  void run(const char* command, host::Reply reply) {
    std::thread([this, command, reply = std::move(reply)] {
      auto result = updater_.invoke(command, nlohmann::json::object(),
                                    [this](std::string_view event, const nlohmann::json& payload) {
                                      host_.emit(event, payload);
                                    });
      if (result) reply(true, std::move(*result));
      else reply(false, result.error());
    }).detach();
  }

  app::Host& host_;
  app::updater::Updater updater_;
};

}  // namespace

std::unique_ptr<host::UpdaterPlugin> make_updater_plugin(app::Host& host) {
  return std::make_unique<UpdaterPlugin>(host);
}

}  // namespace tally::shell
