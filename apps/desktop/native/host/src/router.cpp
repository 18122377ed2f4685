// Routing with a reply guard: the page's promise settles once, even if a callee misbehaves.
#include "tally/host/router.hpp"

#include <atomic>
#include <memory>

#include "tally/host/permissions.hpp"

namespace tally::host {

using nlohmann::json;

std::string reply_envelope(bool ok, const app::ReplyValue& value) {
  // The envelope's own keys are in ascending order, as a sorted json object would write them.
  if (ok) {
    // Written once into a text of the right size: a long list's reply is megabytes, and a text
    // already written is copied straight in.
    constexpr std::string_view head = R"({"ok":true,"value":)";
    std::string dumped;
    const std::string& body = value.text() ? value.text()->json : (dumped = value.dump());
    std::string envelope;
    envelope.reserve(head.size() + body.size() + 1);
    envelope.append(head).append(body).push_back('}');
    return envelope;
  }
  const json* sorted = value.sorted();
  const app::ReplyValue::Ordered* ordered = value.ordered();
  std::string error;
  if (sorted && sorted->is_string()) error = sorted->get<std::string>();
  else if (ordered && ordered->is_string()) error = ordered->get<std::string>();
  else error = value.dump();
  return R"({"error":)" + json(std::move(error)).dump(-1, ' ', false, json::error_handler_t::replace) +
         R"(,"ok":false})";
}

void Router::route(std::string_view name, json args, Reply reply) {
  auto sent = std::make_shared<std::atomic<bool>>(false);
  Reply once = [sent, reply = std::move(reply)](bool ok, app::ReplyValue value) {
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
