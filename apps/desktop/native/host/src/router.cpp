// Routing with a reply guard: the page's promise settles once, even if a callee misbehaves.
#include "tally/host/router.hpp"

#include <atomic>
#include <memory>

#include "tally/host/permissions.hpp"

namespace tally::host {

using nlohmann::json;

json reply_envelope(bool ok, const json& value) {
  if (ok) return json{{"ok", true}, {"value", value}};
  return json{{"ok", false}, {"error", value.is_string() ? value.get<std::string>() : value.dump()}};
}

void Router::route(std::string_view name, json args, Reply reply) {
  auto sent = std::make_shared<std::atomic<bool>>(false);
  Reply once = [sent, reply = std::move(reply)](bool ok, json value) {
    if (!sent->exchange(true)) reply(ok, std::move(value));
  };
  auto not_found = [&] { once(false, "Command " + std::string(name) + " not found"); };

  if (!page_may_call(name)) return not_found();
  if (args.is_null()) args = json::object();
  try {
    if (name.starts_with("plugin:")) {
      if (!plugins_.handle(name, args, once)) not_found();
      return;
    }
    if (!backend_.dispatch || !backend_.dispatch(name, std::move(args), once)) not_found();
  } catch (const std::exception& e) {
    once(false, "internal error in " + std::string(name) + ": " + e.what());
  } catch (...) {
    once(false, "internal error in " + std::string(name));
  }
}

}  // namespace tally::host
