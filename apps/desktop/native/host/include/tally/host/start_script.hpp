// The page-side half of the bridge: the script that defines window.__TALLYVANE__ before any of
// the page's own scripts run.
#pragma once

#include <string>
#include <string_view>

namespace tally::host {

// Inside the window: requests go through the script message handler "tallyvane"; events arrive
// through window.__TALLYVANE__.__emit, which the shell calls.
std::string desktop_start_script(std::string_view key);

// In a browser against the dev bridge: requests are POST /invoke/<name>, events come from
// GET /events as server-sent events. It holds no key: the browser proves itself with the bridge's
// HttpOnly cookie.
std::string devbridge_start_script();

// `text` as a JSON string literal that is also safe inside an HTML <script> element.
std::string script_string_literal(std::string_view text);

// The name of the script message handler of the window.
inline constexpr std::string_view message_handler_name = "tallyvane";

}  // namespace tally::host
