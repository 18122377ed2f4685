// One page-side API for both hosts; only the transport differs. Kept in plain ES2017 so that it
// runs before, and independently of, the page's own bundle.
#include "tally/host/start_script.hpp"

#include <nlohmann/json.hpp>

namespace tally::host {

namespace {

// Defines window.__TALLYVANE__ from KEY, IS_DESKTOP and send(cmd, args) → Promise<envelope>.
constexpr std::string_view common_part = R"JS(
  const listeners = new Map();
  const emit = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try { handler(payload); } catch (err) { console.error(err); }
    }
  };
  const invoke = (cmd, args) => {
    let body;
    try { body = args === undefined || args === null ? {} : args; JSON.stringify(body); }
    catch (err) { return Promise.reject(new Error(String(err && err.message || err))); }
    return send(String(cmd), body).then((reply) => {
      if (reply && reply.ok === true) return reply.value;
      const error = reply ? reply.error : undefined;
      throw new Error(typeof error === "string" ? error : JSON.stringify(error));
    });
  };
  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== "function") return Promise.reject(new Error("listen needs a handler function"));
    let set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    const entry = (payload) => handler(payload);
    set.add(entry);
    subscribe();
    return Promise.resolve(() => { set.delete(entry); });
  };
  const api = { invoke, listen, isDesktop: IS_DESKTOP };
  Object.defineProperty(api, "__emit", { value: emit });
  Object.defineProperty(window, "__TALLYVANE__", { value: Object.freeze(api), enumerable: false });

  // The page does not wait for an alert; a confirm resolves to true for OK.
  window.alert = (message) => {
    invoke("plugin:dialog|message", { message: String(message === undefined ? "" : message) })
      .catch((err) => console.error(err));
  };
  window.confirm = (message) =>
    invoke("plugin:dialog|confirm", { message: String(message === undefined ? "" : message) });

  // Links meant for another window (or clicked with Ctrl or Shift) open in the desktop's own
  // program when the opener's policy lets them (https and mailto); the view itself never leaves
  // the page.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const target = event.target;
    const link = target && typeof target.closest === "function" ? target.closest("a[href]") : null;
    if (!link) return;
    const frame = (link.getAttribute("target") || "").toLowerCase();
    const newWindow = frame !== "" && frame !== "_self" && frame !== "_parent" && frame !== "_top";
    if (!newWindow && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch (err) { return; }
    if (!["https:", "mailto:"].includes(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch((err) => console.error(err));
  });
})();
)JS";

// Needs KEY declared ahead of it, since each call sends the key along with the command and its
// arguments as one JSON text. The host's answer is a text too, parsed here into the envelope that
// invoke unpacks. Nothing in this transport fetches events, so subscribe does nothing and
// listeners run only when __emit is called on the page's API object.
constexpr std::string_view desktop_transport = R"JS(
  const IS_DESKTOP = true;
  const channel = window.webkit.messageHandlers.tallyvane;
  const send = (cmd, args) =>
    channel.postMessage(JSON.stringify({ key: KEY, cmd, args })).then((text) => JSON.parse(text));
  const subscribe = () => {};
)JS";

// The key is the bridge's HttpOnly cookie, which the browser adds to these same-origin requests.
constexpr std::string_view devbridge_transport = R"JS(
  const IS_DESKTOP = false;
  const send = (cmd, args) =>
    fetch("/invoke/" + encodeURIComponent(cmd), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args),
    }).then((response) => response.ok
      ? response.json()
      : response.text().then((text) => ({ ok: false, error: text || ("HTTP " + response.status) })));
  let source = null;
  const subscribe = () => {
    if (source) return;
    source = new EventSource("/events");
    source.onmessage = (message) => {
      let data;
      try { data = JSON.parse(message.data); } catch (err) { return; }
      emit(data.event, data.payload);
    };
  };
)JS";

// The order of the parts matters. The common part reads IS_DESKTOP as soon as it runs, so the
// transport's constants must already be declared, and its last line closes and calls the function
// opened here, so nothing may follow it. The bridge's subscribe may name emit, declared further
// down, because it runs only once a listener is added.
std::string assemble(std::string_view preamble, std::string_view transport) {
  // A second run in the same window stops at this check. Without it the click listener would be
  // added twice, and defining __TALLYVANE__ again would throw, as the property is not
  // configurable.
  std::string script = "(() => {\n  \"use strict\";\n  if (window.__TALLYVANE__) return;";
  script += preamble;
  script += transport;
  script += common_part;
  return script;
}

}  // namespace

std::string script_string_literal(std::string_view text) {
  // The last argument escapes everything outside ASCII. That covers U+2028 and U+2029, which JSON
  // allows raw but an ES2017 string literal does not.
  auto literal = nlohmann::json(std::string(text)).dump(-1, ' ', true);
  // "<" could start "</script>" inside an HTML script element; "\u003c" reads the same in JS.
  std::string out;
  // This has to come after dump, which would double the backslash of an escape put in earlier.
  // Going byte by byte splits no character, since the literal is pure ASCII by now.
  for (char c : literal) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

std::string desktop_start_script(std::string_view key) {
  // KEY is a constant inside the script's function, so it does not become a global of the page.
  // The joined text is a temporary that lives until assemble has copied it.
  return assemble("\n  const KEY = " + script_string_literal(key) + ";", desktop_transport);
}

// No preamble is passed because this transport never refers to KEY.
std::string devbridge_start_script() { return assemble("", devbridge_transport); }

}  // namespace tally::host
