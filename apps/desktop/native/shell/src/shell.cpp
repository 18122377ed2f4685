// The window "main", its web view and the bridge. Everything here runs on the main thread; the
// only ways in from other threads are emit() and the replies of task commands, both of which are
// queued onto the main loop.
#include "shell.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_desktop.hpp"
#include "tally/app/config.hpp"
#include "tally/host/assets.hpp"
#include "tally/host/invoke_key.hpp"
#include "tally/host/opener.hpp"
#include "tally/host/permissions.hpp"
#include "tally/host/request_json.hpp"
#include "tally/host/start_script.hpp"

namespace tally::shell {

using nlohmann::json;

namespace {

constexpr const char* scheme = "tally";
constexpr std::string_view origin_prefix = "tally://app/";
constexpr const char* start_url = "tally://app/index.html";

// The compiled-in application context.
struct AppContext {
  std::string product_name{app::product_name};
  int width = 1280;
  int height = 820;
  int min_width = 980;
  int min_height = 640;
  std::string start_script;
  std::unique_ptr<host::UpdaterPlugin> updater;
};

struct ContextInputs {
  const std::string& key;
  app::Host& host;
  const RunOptions& options;
};

[[nodiscard]] std::expected<AppContext, std::string> build_context(const ContextInputs& in) {
  AppContext context;
  if (!host::find_asset("/index.html")) return std::unexpected(std::string("the embedded page has no index.html"));
  if (host::page_commands().empty()) return std::unexpected(std::string("the permission table is empty"));
  context.start_script = host::desktop_start_script(in.key);
  if (in.options.make_updater) context.updater = in.options.make_updater(in.host);
  return context;
}

// Start-up's context step runs on its own thread with a large stack, as building the
// configuration may recurse deeply; the main thread waits for it.
[[nodiscard]] std::expected<AppContext, std::string> build_context_on_big_stack(const ContextInputs& inputs) {
  struct Job {
    const ContextInputs* inputs;
    std::expected<AppContext, std::string> result;
  } job{&inputs, std::unexpected(std::string("context was not built"))};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          j->result = build_context(*j->inputs);
        } catch (const std::exception& e) {
          j->result = std::unexpected("error while building the application context: " + std::string(e.what()));
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return std::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)) +
                           " (os error " + std::to_string(rc) + ")");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// Milliseconds since the process started, from the kernel's record of its start.
long long ms_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  long long start_ms = std::stoll(field) * 1000 / sysconf(_SC_CLK_TCK);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000 - start_ms;
}

bool is_own_page(const char* uri) { return uri && std::string_view(uri).starts_with(origin_prefix); }

// Test support, off unless the environment asks: quit after the first bootstrap reply, saving a
// screenshot of the window first; with a CSS selector to wait for, only once the page shows an
// element that matches it (or fail after a while), so a test can tell which screen came up; with
// a script file, that file's text is then run in the page as the body of an async function and
// its result printed as JSON before the window quits (how a benchmark times the real window).
// The script waits for the selector inside the page, where it sees the element in the change that
// adds it: polled from here, a benchmark's clock would start up to a poll late.
struct TestHooks {
  bool exit_after_bootstrap = false;
  std::string snapshot_path;
  std::string wait_for;
  std::string script_path;

  static TestHooks from_environment() {
    TestHooks hooks;
    const char* exit = std::getenv("TALLYVANE_TEST_EXIT_AFTER_BOOTSTRAP");
    hooks.exit_after_bootstrap = exit && std::string_view(exit) == "1";
    if (const char* snap = std::getenv("TALLYVANE_TEST_SNAPSHOT")) hooks.snapshot_path = snap;
    if (const char* marker = std::getenv("TALLYVANE_TEST_WAIT_FOR")) hooks.wait_for = marker;
    if (const char* script = std::getenv("TALLYVANE_TEST_SCRIPT")) hooks.script_path = script;
    return hooks;
  }
};
constexpr int marker_polls = 200;  // every 100 ms: 20 s

class Shell final : public app::Host {
public:
  Shell(host::Backend& backend, std::string key, const RunOptions& options)
      : backend_(backend), key_(std::move(key)), options_(options),
        desktop_(nullptr), plugins_(desktop_, chosen_), router_(plugins_, backend_),
        hooks_(TestHooks::from_environment()) {}

  ~Shell() override {
    if (!window_) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }

  void emit(std::string_view event, const json& payload) override {
    std::string script = "window.__TALLYVANE__&&window.__TALLYVANE__.__emit(" +
                         json(std::string(event)).dump(-1, ' ', true, json::error_handler_t::replace) + "," +
                         payload.dump(-1, ' ', true, json::error_handler_t::replace) + ");";
    on_main([this, script = std::move(script)] {
      if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }
  [[nodiscard]] std::expected<void, std::string> open_url(const std::string& url) override { return host::open_link(desktop_, url); }
  [[nodiscard]] std::expected<void, std::string> open_path(const std::string& path) override { return desktop_.open_path(path); }
  [[nodiscard]] std::expected<void, std::string> reveal_path(const std::string& path) override {
    return host::reveal_file(desktop_, chosen_, path);
  }
  bool is_user_chosen_path(const std::string& path) const override { return chosen_.contains(path); }
  void record_written_path(const std::string& path) override { chosen_.record_written(path); }

  GtkDesktop& desktop() { return desktop_; }

  void use_context(AppContext context) {
    context_ = std::move(context);
    plugins_.set_updater(context_.updater.get());
  }
  void create_window();
  void run_setup();

private:
  struct PageReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  host::Reply page_reply(JSCValue* value, WebKitScriptMessageReply* reply, std::string name);
  void bootstrap_answered(bool ok, const std::string& envelope);
  void poll_marker(int polls_left);
  void run_test_script();
  void snapshot_and_quit();

  host::Backend& backend_;
  std::string key_;
  AppContext context_;
  const RunOptions& options_;
  host::ChosenPaths chosen_;
  GtkDesktop desktop_;
  host::Plugins plugins_;
  host::Router router_;
  TestHooks hooks_;

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool ready_ = false;  // the set-up step has returned
  bool bootstrap_seen_ = false;
  struct Pending {
    std::string name;
    json args;
    host::Reply reply;
  };
  std::vector<Pending> pending_;
};

void Shell::create_window() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(window_), "main");
  gtk_window_set_title(window_, context_.product_name.c_str());
  gtk_window_set_default_size(window_, context_.width, context_.height);
  GdkGeometry limits{};
  limits.min_width = context_.min_width;
  limits.min_height = context_.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<Shell*>(self)->window_ = nullptr;
                     static_cast<Shell*>(self)->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  desktop_.set_parent(window_);

  // A context of our own, so that our scheme and its rights apply to this view alone.
  WebKitWebContext* web = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web, scheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::tallyvane", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(host::message_handler_name).c_str(), nullptr);
  // Only the top frame is handed the key.
  WebKitUserScript* start = webkit_user_script_new(context_.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, start);
  webkit_user_script_unref(start);
  if (!options_.extra_user_script.empty()) {
    WebKitUserScript* extra =
        webkit_user_script_new(options_.extra_user_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, extra);
    webkit_user_script_unref(extra);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(web);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (hooks_.exit_after_bootstrap) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // window.open and target="_blank" never make a second view.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     std::fprintf(stderr, "tallyvane: the web view's process ended (%d)\n", static_cast<int>(reason));
                   }),
                   nullptr);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, start_url);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void Shell::run_setup() {
  auto ready = backend_.setup(*this);
  if (!ready) {
    std::fprintf(stderr, "%s\n", ready.error().c_str());
    desktop_.set_exit_code(101);
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    else gtk_main_quit();
    return;
  }
  ready_ = true;
  auto waiting = std::move(pending_);
  for (auto& p : waiting) router_.route(p.name, std::move(p.args), std::move(p.reply));
}

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  g_autofree char* path = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
  const host::Asset* asset = is_own_page(uri) && path ? host::find_asset(path) : nullptr;
  if (!asset) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, std::string(asset->mime).c_str());
  // These headers replace the response's own, so the content type goes in here too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(asset->mime).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(host::content_security_policy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing leaves our origin inside the view. A link the user clicked towards a new window goes
  // to the desktop's own program through the opener's one door; what it refuses is dropped.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri && webkit_navigation_action_is_user_gesture(action))
    (void)host::open_link(static_cast<Shell*>(self)->desktop_, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean Shell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Shell*>(self)->handle_message(value, reply);
  return TRUE;
}

void Shell::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto refuse = [&](const char* why) { page_reply(value, reply, {})(false, why); };

  // WebKitGTK does not say which frame sent a message. The key is handed to the top frame only,
  // nothing outside our origin can load in any frame (navigation policy and content security
  // policy), and the view must still be showing our own page.
  if (!view_ || !is_own_page(webkit_web_view_get_uri(view_)))
    return refuse("Requests are accepted only from the application's own page");
  if (!jsc_value_is_string(value)) return refuse("Malformed request");
  g_autofree char* text = jsc_value_to_string(value);
  auto parsed = host::parse_request_json(text ? text : "");
  if (!parsed) return refuse(parsed.error().c_str());
  json request = std::move(*parsed);
  if (!request.is_object()) return refuse("Malformed request");
  auto key = request.contains("key") && request["key"].is_string() ? request["key"].get<std::string>() : "";
  if (!host::key_matches(key_, key)) return refuse("Request refused: missing or wrong invoke key");
  if (!request.contains("cmd") || !request["cmd"].is_string()) return refuse("Malformed request");
  auto name = request["cmd"].get<std::string>();
  json args = request.contains("args") ? std::move(request["args"]) : json::object();

  auto answer = page_reply(value, reply, name);
  if (!ready_) {
    pending_.push_back({std::move(name), std::move(args), std::move(answer)});
    return;
  }
  router_.route(name, std::move(args), std::move(answer));
}

host::Reply Shell::page_reply(JSCValue* value, WebKitScriptMessageReply* reply, std::string name) {
  // The WebKit objects are released on the main thread, whichever thread drops the last copy.
  auto held = std::shared_ptr<PageReply>(
      new PageReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
      [](PageReply* p) {
        on_main([p] {
          webkit_script_message_reply_unref(p->reply);
          g_object_unref(p->context);
          delete p;
        });
      });
  return [this, held, name = std::move(name)](bool ok, app::ReplyValue reply_value) {
    auto text = host::reply_envelope(ok, reply_value);
    on_main([this, held, ok, name, text = std::move(text)] {
      // From bytes of known length: the text is read once, with no wide-character copy on the way
      // (the C-string call converts to UTF-16 first, which doubles the work for a list's megabytes).
      GBytes* bytes = g_bytes_new_static(text.data(), text.size());
      JSCValue* answer = jsc_value_new_string_from_bytes(held->context, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(held->reply, answer);
      g_object_unref(answer);
      if (name == "bootstrap") bootstrap_answered(ok, text);
    });
  };
}

void Shell::bootstrap_answered(bool ok, const std::string& envelope) {
  if (!hooks_.exit_after_bootstrap || bootstrap_seen_) return;
  bootstrap_seen_ = true;
  std::fprintf(stderr, "tallyvane: first bootstrap reply %lld ms after process start: %s\n", ms_since_process_start(),
               envelope.c_str());
  desktop_.set_exit_code(ok ? 0 : 1);
  if (!hooks_.script_path.empty()) {
    run_test_script();
    return;
  }
  if (!hooks_.wait_for.empty()) {
    poll_marker(marker_polls);
    return;
  }
  snapshot_and_quit();
}

void Shell::poll_marker(int polls_left) {
  if (!view_) return;
  const std::string script = "!!document.querySelector(" + json(hooks_.wait_for).dump() + ")";
  struct Poll {
    Shell* shell;
    int polls_left;
  };
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Poll> poll(static_cast<Poll*>(data));
        Shell* shell = poll->shell;
        g_autoptr(GError) error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        const bool found = value && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (found) {
          std::fprintf(stderr, "tallyvane: test marker found: %s\n", shell->hooks_.wait_for.c_str());
          shell->snapshot_and_quit();
        } else if (poll->polls_left <= 1) {
          std::fprintf(stderr, "tallyvane: test marker not found: %s\n", shell->hooks_.wait_for.c_str());
          shell->desktop_.set_exit_code(1);
          shell->snapshot_and_quit();
        } else {
          g_timeout_add(100, +[](gpointer data) -> gboolean {
            std::unique_ptr<Poll> next(static_cast<Poll*>(data));
            next->shell->poll_marker(next->polls_left);
            return G_SOURCE_REMOVE;
          }, new Poll{shell, poll->polls_left - 1});
        }
      },
      new Poll{this, polls_left});
}

void Shell::run_test_script() {
  g_autofree char* body = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(hooks_.script_path.c_str(), &body, nullptr, &error)) {
    std::fprintf(stderr, "tallyvane: test script not read: %s\n", error->message);
    desktop_.set_exit_code(1);
    snapshot_and_quit();
    return;
  }
  // The page's content policy admits no inline script, but a script the view itself runs is not
  // the page's: the result is handed back as JSON text. A marker is waited for by an observer of
  // the page's changes, which hands over to the script in the same task.
  std::string function;
  if (!hooks_.wait_for.empty()) {
    function = "const selector = " + json(hooks_.wait_for).dump() + ";\n" +
               "await new Promise((found, fail) => {\n"
               "  if (document.querySelector(selector)) return found();\n"
               "  const observer = new MutationObserver(() => {\n"
               "    if (!document.querySelector(selector)) return;\n"
               "    observer.disconnect();\n"
               "    clearTimeout(limit);\n"
               "    found();\n"
               "  });\n"
               "  const limit = setTimeout(() => {\n"
               "    observer.disconnect();\n"
               "    fail(new Error(\"test marker not found: \" + selector));\n"
               "  }, " + std::to_string(marker_polls * 100) + ");\n"
               "  observer.observe(document, { subtree: true, childList: true, attributes: true });\n"
               "});\n";
  }
  function += std::string("return JSON.stringify(await (async () => {\n") + body + "\n})());";
  webkit_web_view_call_async_javascript_function(
      view_, function.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        auto* shell = static_cast<Shell*>(self);
        g_autoptr(GError) error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value && jsc_value_is_string(value)) {
          g_autofree char* text = jsc_value_to_string(value);
          std::fprintf(stderr, "tallyvane: test script result: %s\n", text);
        } else {
          std::fprintf(stderr, "tallyvane: test script failed: %s\n", error ? error->message : "no result");
          shell->desktop_.set_exit_code(1);
        }
        if (value) g_object_unref(value);
        shell->snapshot_and_quit();
      },
      this);
}

void Shell::snapshot_and_quit() {
  // Give the page a moment to paint before the screenshot.
  g_timeout_add(400, +[](gpointer self) -> gboolean {
    auto* shell = static_cast<Shell*>(self);
    if (shell->hooks_.snapshot_path.empty() || !shell->view_) {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    webkit_web_view_get_snapshot(shell->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 +[](GObject* view, GAsyncResult* result, gpointer self) {
                                   auto* shell = static_cast<Shell*>(self);
                                   g_autoptr(GError) error = nullptr;
                                   cairo_surface_t* surface =
                                       webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
                                   if (!surface || cairo_surface_write_to_png(surface, shell->hooks_.snapshot_path.c_str()) !=
                                                       CAIRO_STATUS_SUCCESS) {
                                     std::fprintf(stderr, "tallyvane: screenshot failed: %s\n",
                                                  error ? error->message : "could not write the file");
                                     shell->desktop_.set_exit_code(1);
                                   }
                                   if (surface) cairo_surface_destroy(surface);
                                   gtk_main_quit();
                                 },
                                 shell);
    return G_SOURCE_REMOVE;
  }, this);
}

}  // namespace

int run(host::Backend& backend, const RunOptions& options) {
  // Remembered now: once an update has replaced the file, /proc/self/exe still names the old,
  // deleted program, and a restart must start the new one.
  std::error_code exe_error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", exe_error);

  // 1. The invoke key.
  auto key = host::make_invoke_key();
  if (!key) {
    std::fprintf(stderr, "error while running Tallyvane: %s\n", key.error().c_str());
    return 101;
  }
  // 2.-4. The plugins (dialog, opener, process, updater, in this order), the set-up step and the
  // dispatcher as the bridge's command handler.
  Shell shell(backend, *key, options);
  // 5. The compiled-in application context, on its own thread.
  auto context = build_context_on_big_stack({.key = *key, .host = shell, .options = options});
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  // 6. The window and the event loop; the set-up step runs as the loop's first work. The program
  // name also names the web view's own storage folders.
  g_set_prgname("tallyvane");
  g_set_application_name("Tallyvane");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running Tallyvane: cannot open the display\n");
    return 101;
  }

  shell.use_context(std::move(*context));
  shell.create_window();
  g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer self) -> gboolean {
    static_cast<Shell*>(self)->run_setup();
    return G_SOURCE_REMOVE;
  }, &shell, nullptr);
  gtk_main();

  if (shell.desktop().restart_requested()) {
    std::fflush(nullptr);
    char* const argv[] = {const_cast<char*>("tallyvane"), nullptr};
    execv(exe_error ? "/proc/self/exe" : executable.c_str(), argv);
    std::fprintf(stderr, "error while running Tallyvane: restart failed: %s\n", std::strerror(errno));
    return 101;
  }
  return shell.desktop().exit_code();
}

}  // namespace tally::shell
