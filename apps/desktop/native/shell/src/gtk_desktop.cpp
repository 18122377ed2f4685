// Dialogs and the opener on GTK. Every dialog is asynchronous: the loop keeps serving the page
// while one is open, and the plugin replies when the user answers.
#include "gtk_desktop.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace tally::shell {

namespace {

// Shows native dialogs and hands files, folders and links to the desktop's default programs. Each
// dialog method builds its widget, moves the caller's callback into a heap state owned by the
// signal connection, shows the dialog and returns; the response handler later closes the dialog
// and calls the callback. The openers instead block until they have a result, moving their work to
// the main thread when called from another one. The dialog methods make no such hop, so they must
// be called on the thread that runs the GTK loop.
const std::thread::id main_thread = std::this_thread::get_id();

template <class F>
auto on_main_and_wait(F fn) -> decltype(fn()) {
  // On the main thread the work runs inline: waiting here for something queued to this same thread
  // would never end.
  if (std::this_thread::get_id() == main_thread) return fn();
  std::promise<decltype(fn())> promise;
  auto future = promise.get_future();
  // Capturing by reference is sound because this frame stays in future.get() until the value is
  // set. It also keeps the lambda copyable, which std::function demands and a captured promise
  // would prevent.
  on_main([&] { promise.set_value(fn()); });
  return future.get();
}

GtkMessageType message_type(host::MessageKind kind) {
  // There is no default case, so a compiler can warn when a kind is added; info leaves the switch
  // and shares the final return.
  switch (kind) {
    case host::MessageKind::warning: return GTK_MESSAGE_WARNING;
    case host::MessageKind::error: return GTK_MESSAGE_ERROR;
    case host::MessageKind::info: break;
  }
  return GTK_MESSAGE_INFO;
}

// The box comes back unshown, so the caller can connect "response" before the user is able to
// answer.
GtkWidget* message_box(GtkWindow* parent, const std::string& title, const std::string& text,
                       GtkMessageType type, GtkButtonsType buttons) {
  // The text goes in as a "%s" argument: the page's text is never read as markup or a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  return dialog;
}

// Case-insensitive "*.csv" as GTK 3 patterns know no case folding: "*.[cC][sS][vV]".
std::string extension_pattern(const std::string& ext) {
  // Kept apart because "*.*" would miss files without a dot in their name.
  if (ext == "*") return "*";
  std::string pattern = "*.";
  for (char c : ext) {
    // The test is ASCII-only and ignores the locale; digits and other bytes are copied as they
    // are, so "mp3" gives "*.[mM][pP]3".
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Each filter gets one pattern per extension, and a file passes when any of them matches. An empty
// list adds no filter, so the chooser hides nothing.
void add_filters(GtkFileChooser* chooser, const std::vector<host::FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// A signal handler receives a single pointer, so the callback travels in this box. The
// connection's destroy notifier deletes it; handlers must not.
template <class Done>
struct DialogState {
  Done done;
};

std::string uri_for(const std::string& path) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  return uri ? uri : "";
}

[[nodiscard]] std::expected<void, std::string> launch_uri(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  g_autoptr(GdkAppLaunchContext) context = display ? gdk_display_get_app_launch_context(display) : nullptr;
  // Success means only that a handler was launched, not that it managed to show the target.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &error))
    return std::unexpected(std::string(error ? error->message : "could not open ") + (error ? "" : uri));
  return {};
}

// The absolute path of an existing file, or the opener's failure text.
[[nodiscard]] std::expected<std::string, std::string> existing_absolute(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // Errors come back as codes, not exceptions, so a path whose status cannot be read is reported
  // like a missing one. Empty input is refused by itself, as it could otherwise resolve to the
  // working directory.
  if (ec || path.empty() || !std::filesystem::exists(absolute, ec)) return std::unexpected(std::string("path doesn't exist"));
  // Folds "." and ".." by text alone, without following links: "/home/a/../b.pdf" becomes
  // "/home/b.pdf". reveal_path relies on this when it takes the parent folder.
  return absolute.lexically_normal().string();
}

}  // namespace

void on_main(std::function<void()> fn) {
  // The call may run after on_main has returned, so the function lives on the heap until GLib's
  // destroy notifier deletes it.
  auto* heap = new std::function<void()>(std::move(fn));
  // A null context means the default one. On the thread that owns it the function runs before
  // on_main returns; from other threads it is queued while the loop runs.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removes the source after one run; otherwise the loop would call the function again and
        // again.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkDesktop::message(const std::string& title, const std::string& text, host::MessageKind kind,
                         std::function<void()> done) {
  GtkWidget* dialog = message_box(parent_, title, text, message_type(kind), GTK_BUTTONS_OK);
  auto* state = new DialogState<std::function<void()>>{std::move(done)};
  // The response code is ignored: OK, Escape and closing the window all lead to done.
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                          auto* s = static_cast<DialogState<std::function<void()>>*>(data);
                          // Moved out first, because destroying the dialog drops the connection
                          // that owns the state.
                          auto done = std::move(s->done);
                          gtk_widget_destroy(GTK_WIDGET(d));
                          done();
                        }),
                        state, [](gpointer data, GClosure*) { delete static_cast<DialogState<std::function<void()>>*>(data); },
                        GConnectFlags{});
  gtk_widget_show(dialog);
}

void GtkDesktop::confirm(const std::string& title, const std::string& text,
                         std::function<void(std::expected<bool, std::string>)> done) {
  using Done = std::function<void(std::expected<bool, std::string>)>;
  GtkWidget* dialog = message_box(parent_, title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL);
  auto* state = new DialogState<Done>{std::move(done)};
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          auto* s = static_cast<DialogState<Done>*>(data);
                          auto done = std::move(s->done);
                          gtk_widget_destroy(GTK_WIDGET(d));
                          // Only the OK button counts as yes; Cancel, Escape and closing the
                          // window all give false.
                          done(response == GTK_RESPONSE_OK);
                        }),
                        state, [](gpointer data, GClosure*) { delete static_cast<DialogState<Done>*>(data); },
                        GConnectFlags{});
  gtk_widget_show(dialog);
}

void GtkDesktop::open(const host::OpenRequest& request,
                      std::function<void(std::expected<std::vector<std::string>, std::string>)> done) {
  using Done = std::function<void(std::expected<std::vector<std::string>, std::string>)>;
  auto action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = request.title.empty() ? (request.directory ? "Choose a folder" : "Open") : request.title.c_str();
  // The native chooser is not a widget and no parent owns it: this reference keeps it alive after
  // the method returns, until the response handler drops it.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent_, action, nullptr, nullptr);
  auto* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, request.multiple);
  // The reply consists of file system paths, which remote locations may not have.
  gtk_file_chooser_set_local_only(files, TRUE);
  if (!request.directory) add_filters(files, request.filters);
  // A default path that is not an existing folder is ignored, and the chooser picks its own
  // starting place.
  if (!request.default_path.empty() && g_file_test(request.default_path.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(files, request.default_path.c_str());

  auto* state = new DialogState<Done>{std::move(done)};
  g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          auto* s = static_cast<DialogState<Done>*>(data);
                          std::vector<std::string> paths;
                          // Any other response leaves the list empty, so cancelling reaches the
                          // caller as an empty selection, not as an error.
                          if (response == GTK_RESPONSE_ACCEPT) {
                            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                            for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<char*>(n->data));
                            // The caller owns both the list and its strings; they have been copied
                            // into paths by now.
                            g_slist_free_full(names, g_free);
                          }
                          auto done = std::move(s->done);
                          g_object_unref(d);  // the reference the dialog was created with
                          done(std::move(paths));
                        }),
                        state, [](gpointer data, GClosure*) { delete static_cast<DialogState<Done>*>(data); },
                        GConnectFlags{});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkDesktop::save(const host::SaveRequest& request,
                      std::function<void(std::expected<std::optional<std::string>, std::string>)> done) {
  using Done = std::function<void(std::expected<std::optional<std::string>, std::string>)>;
  const char* title = request.title.empty() ? "Save" : request.title.c_str();
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* files = GTK_FILE_CHOOSER(chooser);
  // The chooser itself asks before an existing file is accepted, so done receives a path the user
  // has agreed to replace.
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  gtk_file_chooser_set_local_only(files, TRUE);
  add_filters(files, request.filters);
  if (!request.default_path.empty()) {
    // Splits the proposal: "/home/u/a.pdf" starts in "/home/u" with the name "a.pdf", while a bare
    // "a.pdf" sets only the name. If the folder does not exist, the name is still offered.
    std::filesystem::path proposed(request.default_path);
    if (proposed.has_parent_path() && g_file_test(proposed.parent_path().c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(files, proposed.parent_path().c_str());
    if (proposed.has_filename()) gtk_file_chooser_set_current_name(files, proposed.filename().c_str());
  }

  auto* state = new DialogState<Done>{std::move(done)};
  g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          auto* s = static_cast<DialogState<Done>*>(data);
                          std::optional<std::string> path;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            g_autofree char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                            // The path stays empty on cancel, and also when the accepted choice
                            // has no local file name.
                            if (name) path = name;
                          }
                          auto done = std::move(s->done);
                          g_object_unref(d);
                          done(std::move(path));
                        }),
                        state, [](gpointer data, GClosure*) { delete static_cast<DialogState<Done>*>(data); },
                        GConnectFlags{});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

[[nodiscard]] std::expected<void, std::string> GtkDesktop::open_url(const std::string& url) {
  return on_main_and_wait([&] { return launch_uri(url); });
}

[[nodiscard]] std::expected<void, std::string> GtkDesktop::open_path(const std::string& path) {
  return on_main_and_wait([&]() -> std::expected<void, std::string> {
    // Checking first gives the caller a plain error text instead of whatever the launcher would
    // say about a missing file.
    auto absolute = existing_absolute(path);
    if (!absolute) return std::unexpected(absolute.error());
    return launch_uri(uri_for(*absolute));
  });
}

[[nodiscard]] std::expected<void, std::string> GtkDesktop::reveal_path(const std::string& path) {
  return on_main_and_wait([&]() -> std::expected<void, std::string> {
    auto absolute = existing_absolute(path);
    if (!absolute) return std::unexpected(absolute.error());
    auto folder = std::filesystem::path(*absolute).parent_path().string();

    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Without a session bus no file manager can be asked, so the folder opens and that launch
    // decides the result.
    if (!bus) return launch_uri(uri_for(folder));

    // The file manager selects the item; when none answers on the bus, the folder opens instead.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri_for(*absolute).c_str());
    // Asynchronous, so a slow file manager cannot hold up the loop for the 5000 ms limit. The
    // arguments are the array of URIs and an empty startup id.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the string allocated for this call, so it is freed whether or not a reply
          // came.
          std::unique_ptr<std::string> folder_uri(static_cast<std::string*>(data));
          g_autoptr(GError) call_error = nullptr;
          g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error);
          // reveal_path has already reported success by now, so a failure of this fallback has no
          // caller to reach and is discarded.
          if (!reply) (void)launch_uri(*folder_uri);
        },
        new std::string(uri_for(folder)));
    // Means the request was sent, not that the item was shown.
    return {};
  });
}

void GtkDesktop::restart() {
  // Set before the loop is told to stop. The method then returns normally; nothing is restarted
  // here.
  restart_ = true;
  gtk_main_quit();
}

void GtkDesktop::exit(int code) {
  // The process does not end here: the code is stored and the loop asked to finish, so callers
  // carry on after this call.
  exit_code_ = code;
  gtk_main_quit();
}

}  // namespace tally::shell
