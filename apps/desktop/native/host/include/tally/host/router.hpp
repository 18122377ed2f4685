// The one request path both hosts share once a request has passed their own guards: the
// permission table, then the plugins or the back end's dispatcher.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/app/host.hpp"
#include "tally/app/reply_value.hpp"
#include "tally/host/plugins.hpp"

namespace tally::host {

// The back end as a host sees it: the set-up step and the dispatcher (false: no such command).
struct Backend {
  std::function<std::expected<void, std::string>(app::Host&)> setup;
  std::function<bool(std::string_view name, nlohmann::json args, Reply reply)> dispatch;
};

class Router {
public:
  Router(Plugins& plugins, Backend& backend) : plugins_(plugins), backend_(backend) {}

  // Replies exactly once, whatever the callee does: a name outside the permission table, or one
  // nobody handles, is answered "Command {} not found".
  void route(std::string_view name, nlohmann::json args, Reply reply);

private:
  Plugins& plugins_;
  Backend& backend_;
};

// The reply as the page's side of the bridge reads it, as compact JSON text: {"ok":true,"value":…}
// or {"error":"…","ok":false} (an error value that is not a string travels as its JSON text). The
// value is written as it is held, so an ordered record keeps its member order.
std::string reply_envelope(bool ok, const app::ReplyValue& value);

// The content security policy sent with the page: own origin only, images also from data: and
// blob:, inline styles, fonts also from data:.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

}  // namespace tally::host
