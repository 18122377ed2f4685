// Runs the real shell (window, scheme, bridge, plugins) around a small recording back end, with a
// probe script that attacks and uses the bridge from inside the page, then checks what reached the
// back end. Exit 0 when every check holds.
//   shell_bridge_probe             the bridge checks
//   shell_bridge_probe setup-fails a failing set-up step must end the process with 101
//   shell_bridge_probe restart F   plugin:process|restart must replace the process with a fresh
//                                  start of the same executable, which writes the file F
//   shell_bridge_probe restart F replace
//                                  the same after an update replaced the executable's file: the
//                                  restart must start the new file, not the deleted old program
#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "shell.hpp"
#include "updater_plugin.hpp"
#include "tally/host/assets.hpp"

using nlohmann::json;

namespace {

std::string probe_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/tallyvane-probe-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

constexpr const char* probe_script = R"JS(
(async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const channel = window.webkit.messageHandlers.tallyvane;
  const raw = (message) => channel.postMessage(message).then((t) => JSON.parse(t), (e) => ({ rejected: String(e) }));
  const bridge = window.__TALLYVANE__;
  const results = {};
  results.noKey = await raw(JSON.stringify({ cmd: "get_business", args: {} }));
  results.wrongKey = await raw(JSON.stringify({ key: "00000000000000000000", cmd: "get_business", args: {} }));
  results.notString = await raw({ cmd: "get_business" });
  results.garbage = await raw("not json");
  results.deep = await raw('{"cmd":"set_app_setting","args":{"value":' + "[".repeat(300000) + "]".repeat(300000) + "}}");
  results.bootstrap = await bridge.invoke("bootstrap");
  try { await bridge.invoke("drop_everything"); } catch (e) { results.unknown = e.message; }
  try { await bridge.invoke("get_settings", { business_id: 1 }); } catch (e) { results.failure = e.message; }
  const got = [];
  const unlisten = await bridge.listen("data-changed", (p) => got.push(p));
  results.task = await bridge.invoke("run_recurring_now", {});
  await sleep(100);
  unlisten();
  await bridge.invoke("run_recurring_now", {});
  await sleep(100);
  results.events = got;
  window.__inlineRan = false;
  const inline = document.createElement("script");
  inline.textContent = "window.__inlineRan = true;";
  document.head.appendChild(inline);
  results.inlineBlocked = window.__inlineRan === false;
  results.isDesktop = bridge.isDesktop;
  results.pageBootstrap = document.body.getAttribute("data-bootstrap");
  try { results.update = await bridge.invoke("plugin:updater|check"); } catch (e) { results.update = e.message; }
  // Native dialogs; the probe program answers them as a person would.
  results.confirmed = await window.confirm("Proceed?");
  results.alerted = window.alert("Saved") === undefined;
  const target = PROBE_DIR + "/probe-export.csv";
  try { await bridge.invoke("write_text_file", { path: target, contents: "a,b\n" }); results.unchosenWrite = "written"; }
  catch (e) { results.unchosenWrite = e.message; }
  results.saved = await bridge.invoke("plugin:dialog|save", { defaultPath: target });
  await bridge.invoke("write_text_file", { path: results.saved, contents: "a,b\n" });
  results.opened = await bridge.invoke("plugin:dialog|open", { filters: [{ name: "CSV", extensions: ["csv"] }] });
  window.location.href = "https://example.invalid/";
  await sleep(300);
  results.location = window.location.href;
  await bridge.invoke("dev_report", { id: 0, value: JSON.stringify(results) });
  await bridge.invoke("plugin:process|exit", { code: 0 });
})().catch((e) => window.__TALLYVANE__.invoke("dev_report", { id: 0, value: JSON.stringify({ crashed: String(e) }) })
  .then(() => window.__TALLYVANE__.invoke("plugin:process|exit", { code: 0 })));
)JS";

struct Probe {
  tally::app::Host* host = nullptr;
  std::atomic<bool> set_up{false};
  bool served_before_setup = false;
  std::map<std::string, int> calls;
  json report;
  bool timed_out = false;
};

int failures = 0;

// Answers the window's dialogs as a person would: OK to message boxes, the proposed name in a
// save dialog, and in an open dialog the file the save dialog made.
gboolean answer_dialogs(gpointer data) {
  auto* answered = static_cast<std::vector<std::string>*>(data);
  // One dialog per tick: answering destroys it, and with it the rest of this list's entries.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* w = windows; w && !dialog; w = w->next)
    if ((GTK_IS_MESSAGE_DIALOG(w->data) || GTK_IS_FILE_CHOOSER_DIALOG(w->data)) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      dialog = GTK_WIDGET(w->data);
  g_list_free(windows);
  if (!dialog) return G_SOURCE_CONTINUE;
  // A dialog may ignore an answer given before it is ready; it is answered again, counted once.
  auto note = [&](const char* kind) {
    if (!g_object_get_data(G_OBJECT(dialog), "probe-answered")) answered->push_back(kind);
    g_object_set_data(G_OBJECT(dialog), "probe-answered", GINT_TO_POINTER(1));
  };
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    note("message");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return G_SOURCE_CONTINUE;
  }
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    note("save");
  } else {
    auto file = probe_dir() + "/probe-export.csv";
    gtk_file_chooser_select_filename(chooser, file.c_str());
    g_autofree char* selected = gtk_file_chooser_get_filename(chooser);
    if (!selected || file != selected) return G_SOURCE_CONTINUE;  // the folder is still loading
    note("open");
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_CONTINUE;
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Probe probe;
  setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser's own settings stay in the test
  bool setup_fails = argc > 1 && std::string_view(argv[1]) == "setup-fails";

  // The restart test: the fresh start finds the marker variable and proves it ran.
  if (const char* marker = std::getenv("PROBE_RESTART_MARKER")) {
    std::ofstream(marker) << "restarted\n";
    return 0;
  }
  if (argc > 2 && std::string_view(argv[1]) == "restart") {
    setenv("PROBE_RESTART_MARKER", argv[2], 1);
    const bool replace = argc > 3 && std::string_view(argv[3]) == "replace";
    tally::host::Backend restarting{
        .setup = [replace](tally::app::Host&) -> std::expected<void, std::string> {
          if (replace) {
            // What an installed update does: a new file renamed over the running program's.
            const auto self = std::filesystem::read_symlink("/proc/self/exe");
            const auto fresh = self.string() + ".new";
            std::ofstream(fresh) << "#!/bin/sh\necho replaced > \"$PROBE_RESTART_MARKER\"\n";
            std::filesystem::permissions(fresh, std::filesystem::perms::owner_all);
            std::filesystem::rename(fresh, self);
          }
          return {};
        },
        .dispatch = [](std::string_view, json, tally::host::Reply) { return false; },
    };
    tally::shell::run(restarting, {.make_updater = {}, .extra_user_script =
        "window.__TALLYVANE__.invoke('plugin:process|restart', {});"});
    std::fprintf(stderr, "FAILED: the shell returned instead of restarting\n");
    return 1;
  }

  tally::host::Backend backend{
      .setup = [&](tally::app::Host& host) -> std::expected<void, std::string> {
        if (setup_fails) return std::unexpected(std::string("Could not open database: probe"));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        probe.host = &host;
        probe.set_up = true;
        return {};
      },
      .dispatch = [&](std::string_view name, json args, tally::host::Reply reply) {
        if (!probe.set_up) probe.served_before_setup = true;
        ++probe.calls[std::string(name)];
        if (name == "bootstrap") {
          reply(true, json{{"platform", "linux"}, {"probe", true}, {"text", "Ni\u00f1o \u20ac \U0001F600"}});
        } else if (name == "write_text_file") {
          auto path = args.value("path", "");
          if (!probe.host->is_user_chosen_path(path)) {
            reply(false, "This file was not chosen in a dialog");
          } else {
            std::ofstream(path) << args.value("contents", "");
            reply(true, nullptr);
          }
        } else if (name == "get_settings") {
          reply(false, "business not found");
        } else if (name == "run_recurring_now") {
          // A task command: the reply and an event come from another thread.
          std::thread([&probe, reply] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            probe.host->emit("data-changed", json{{"from", "task"}});
            reply(true, "ran");
          }).detach();
        } else if (name == "dev_report") {
          probe.report = json::parse(args.value("value", "{}"));
          reply(true, nullptr);
        } else {
          return false;
        }
        return true;
      },
  };

  g_timeout_add_seconds(60, +[](gpointer data) -> gboolean {
    static_cast<Probe*>(data)->timed_out = true;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, &probe);

  std::vector<std::string> answered;
  g_timeout_add(50, answer_dialogs, &answered);
  std::string script = "const PROBE_DIR = \"" + probe_dir() + "\";\n" + probe_script;
  int code = tally::shell::run(backend, {.make_updater = tally::shell::make_updater_plugin, .extra_user_script = script});
  std::filesystem::remove_all(probe_dir());

  if (setup_fails) {
    check(code == 101, "a failed set-up step exits with 101, got " + std::to_string(code));
    check(probe.calls.empty(), "no command is served after a failed set-up step");
    return failures ? 1 : 0;
  }

  const auto& r = probe.report;
  std::fprintf(stderr, "probe report: %s\n", r.dump().c_str());
  check(!probe.timed_out, "the probe finished in time");
  check(code == 0, "exit code 0 from plugin:process|exit, got " + std::to_string(code));
  check(!probe.served_before_setup, "no request is served before the set-up step returned");
  auto refused = [&](const char* field) {
    const auto& v = r.value(field, json());
    return v.is_object() && v.value("ok", true) == false &&
           v.value("error", "").find("refused") != std::string::npos;
  };
  check(refused("noKey"), "a message without the key is refused");
  check(refused("wrongKey"), "a message with a wrong key is refused");
  check(r.value("notString", json()).value("ok", true) == false, "a message that is not text is refused");
  check(r.value("garbage", json()).value("ok", true) == false, "a message that is not JSON is refused");
  check(r.value("deep", json()).value("error", "") == "The request is nested more than 128 levels deep",
        "a message nested too deeply is refused, and the window lives on");
  check(!probe.calls.contains("get_business"), "refused messages never reach the back end");
  // The text beyond ASCII arrives as it was sent: the reply's bytes are read as UTF-8.
  check(r.value("bootstrap", json()) == json{{"platform", "linux"}, {"probe", true}, {"text", "Ni\u00f1o \u20ac \U0001F600"}},
        "bootstrap through the bridge");
  check(r.value("unknown", "") == "Command drop_everything not found", "names outside the table are not found");
  check(r.value("failure", "") == "business not found", "a failure rejects with the error text");
  check(r.value("task", "") == "ran", "a reply from a worker thread arrives");
  check(r.value("events", json()) == json::array({{{"from", "task"}}}), "events arrive until unlisten");
  check(r.value("inlineBlocked", false), "the content security policy blocks inline scripts");
  check(r.value("isDesktop", false), "isDesktop is true in the window");
  check(r.value("location", "").starts_with("tally://app/"), "the view does not navigate away");
  // Without the updater library, or without a configured release host, a check says so.
  check(r.value("update", json()).is_string() && r["update"].get<std::string>().starts_with("Updates are not"),
        "an update check in this build answers a clear error");
  check(r.value("confirmed", false) == true, "confirm resolves true for OK");
  check(r.value("alerted", false), "alert returns at once");
  check(r.value("unchosenWrite", "") == "This file was not chosen in a dialog", "no write before a dialog chose the path");
  check(r.value("saved", "") == probe_dir() + "/probe-export.csv", "the save dialog answers the chosen path");
  check(r.value("opened", "") == probe_dir() + "/probe-export.csv", "the open dialog answers the chosen file");
  check(answered == std::vector<std::string>{"message", "message", "save", "open"},
        "the dialogs shown were confirm, alert, save, open: " + [&] { std::string t; for (auto& a : answered) t += a + " "; return t; }());
  if (tally::host::assets_are_fallback()) {
    check(probe.calls["bootstrap"] == 2, "the page's own bootstrap call and the probe's reached the back end");
    check(r.value("pageBootstrap", "") == "ok", "the embedded page's script ran and showed the bootstrap reply");
  }
  return failures ? 1 : 0;
}
