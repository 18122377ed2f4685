// Argument reading and routing of the plugin calls; the platform does the showing and opening.
#include "tally/host/plugins.hpp"

#include "tally/host/opener.hpp"

#include <algorithm>
#include <cctype>

namespace tally::host {

using nlohmann::json;

namespace {

struct ArgError {
  std::string text;
};

// Takes the call name without its "plugin:" prefix and puts the prefix back, so "dialog|open" with
// "filters must be an array" gives "invalid args for plugin:dialog|open: filters must be an
// array".
std::string bad_args(std::string_view call, std::string_view why) {
  return "invalid args for plugin:" + std::string(call) + ": " + std::string(why);
}

// An optional text: absent or null gives "", anything but a string is refused.
[[nodiscard]] std::expected<std::string, std::string> optional_text(const json& args, const char* key, std::string_view call) {
  // The order of the tests matters: indexing a const json object with a missing key is undefined,
  // so `contains` has to come before `args[key]`.
  if (!args.is_object() || !args.contains(key) || args[key].is_null()) return std::string{};
  if (!args[key].is_string()) return std::unexpected(bad_args(call, std::string(key) + " must be a string"));
  return args[key].get<std::string>();
}

// Absent, null and wrongly typed values all get the same error here. An empty string passes, since
// only the type is tested.
[[nodiscard]] std::expected<std::string, std::string> required_text(const json& args, const char* key, std::string_view call) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    return std::unexpected(bad_args(call, std::string(key) + " must be a string"));
  return args[key].get<std::string>();
}

// Absent or null means false. Nothing is coerced: 1 or "true" is refused, not read as true.
[[nodiscard]] std::expected<bool, std::string> optional_flag(const json& args, const char* key, std::string_view call) {
  if (!args.is_object() || !args.contains(key) || args[key].is_null()) return false;
  if (!args[key].is_boolean()) return std::unexpected(bad_args(call, std::string(key) + " must be a boolean"));
  return args[key].get<bool>();
}

// An extension becomes part of a file-name pattern, so only plain names (or "*") are taken.
bool plain_extension(const std::string& ext) {
  // "*" has to be let through here, because the character test below would refuse it.
  if (ext == "*") return true;
  if (ext.empty() || ext.size() > 32) return false;
  // The parameter is unsigned char because `std::isalnum` is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes.
  return std::ranges::all_of(ext, [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; });
}

// No filters, or null, gives an empty list. One malformed entry refuses the whole call instead of
// being dropped, so the dialog never opens with fewer filters than were asked for.
[[nodiscard]] std::expected<std::vector<FileFilter>, std::string> read_filters(const json& args, std::string_view call) {
  std::vector<FileFilter> filters;
  if (!args.is_object() || !args.contains("filters") || args["filters"].is_null()) return filters;
  const auto& list = args["filters"];
  if (!list.is_array()) return std::unexpected(bad_args(call, "filters must be an array"));
  for (const auto& f : list) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array())
      return std::unexpected(bad_args(call, "each filter needs a name and a list of extensions"));
    FileFilter filter{.name = f["name"].get<std::string>(), .extensions = {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string() || !plain_extension(e.get<std::string>()))
        return std::unexpected(bad_args(call, "an extension must be a plain name such as \"csv\""));
      auto ext = e.get<std::string>();
      // One leading dot is dropped, so ".csv" and "csv" both become "csv"; inner dots stay, as in
      // "tar.gz".
      if (ext.starts_with('.')) ext.erase(0, 1);
      filter.extensions.push_back(ext);
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

// The result says whether the name belongs to this class, not whether the call succeeded. On true,
// `reply` has been used or handed on, and failures travel through it; on false it has not been
// called, so the caller still owes an answer.
bool Plugins::handle(std::string_view name, const json& args, Reply reply) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return false;
  auto call = name.substr(prefix.size());

  // Holds `reply` by reference, so it may only be used in a branch that has not moved `reply`
  // away.
  auto from_result = [&reply](std::expected<void, std::string> r) {
    if (r) reply(true, nullptr);
    else reply(false, r.error());
  };

  if (call == "dialog|message") dialog_message(args, std::move(reply));
  else if (call == "dialog|confirm") dialog_confirm(args, std::move(reply));
  else if (call == "dialog|open") dialog_open(args, std::move(reply));
  else if (call == "dialog|save") dialog_save(args, std::move(reply));
  else if (call == "opener|open_url") {
    auto url = required_text(args, "url", call);
    // The comma expression sends the error and then returns true: a call with bad arguments is
    // still a handled call.
    if (!url) return reply(false, url.error()), true;
    from_result(open_link(desktop_, *url));
  } else if (call == "process|restart") {
    // The answer goes out before the restart, since code after that call may not get to run.
    reply(true, nullptr);
    desktop_.restart();
  } else if (call == "process|exit") {
    int code = 0;
    if (args.is_object() && args.contains("code") && !args["code"].is_null()) {
      // The range is tested on the 64-bit value before it is narrowed to int, so 256 is refused
      // rather than cut down. A refusal returns before `exit`, leaving the program running.
      if (!args["code"].is_number_integer() || args["code"].get<std::int64_t>() < 0 ||
          args["code"].get<std::int64_t>() > 255)
        return reply(false, bad_args(call, "code must be an integer from 0 to 255")), true;
      code = args["code"].get<int>();
    }
    reply(true, nullptr);
    desktop_.exit(code);
  } else if (call == "updater|check" || call == "updater|download_and_install") {
    if (!updater_) return reply(false, "Updates are not available in this build"), true;
    if (call == "updater|check") updater_->check(std::move(reply));
    else updater_->download_and_install(std::move(reply));
  } else {
    return false;
  }
  return true;
}

void Plugins::dialog_message(const json& args, Reply reply) {
  constexpr std::string_view call = "dialog|message";
  auto text = required_text(args, "message", call);
  auto title = optional_text(args, "title", call);
  auto kind_text = optional_text(args, "kind", call);
  // The arguments are all read first, then checked one by one with a return at each error, so a
  // call with several bad arguments still gets a single reply.
  if (!text) return reply(false, text.error());
  if (!title) return reply(false, title.error());
  if (!kind_text) return reply(false, kind_text.error());
  MessageKind kind = MessageKind::info;
  if (*kind_text == "warning") kind = MessageKind::warning;
  else if (*kind_text == "error") kind = MessageKind::error;
  else if (!kind_text->empty() && *kind_text != "info")
    return reply(false, bad_args(call, "kind must be info, warning or error"));
  desktop_.message(title->empty() ? std::string(default_title) : *title, *text, kind,
                   [reply = std::move(reply)] { reply(true, nullptr); });
}

void Plugins::dialog_confirm(const json& args, Reply reply) {
  constexpr std::string_view call = "dialog|confirm";
  auto text = required_text(args, "message", call);
  auto title = optional_text(args, "title", call);
  if (!text) return reply(false, text.error());
  if (!title) return reply(false, title.error());
  // Declining is not a failure: it arrives as a successful reply carrying false. Only a dialog
  // that could not give an answer takes the error path.
  desktop_.confirm(title->empty() ? std::string(default_title) : *title, *text,
                   [reply = std::move(reply)](std::expected<bool, std::string> ok) {
                     if (ok) reply(true, *ok);
                     else reply(false, ok.error());
                   });
}

void Plugins::dialog_open(const json& args, Reply reply) {
  constexpr std::string_view call = "dialog|open";
  OpenRequest request;
  auto title = optional_text(args, "title", call);
  auto directory = optional_flag(args, "directory", call);
  auto multiple = optional_flag(args, "multiple", call);
  auto filters = read_filters(args, call);
  auto default_path = optional_text(args, "defaultPath", call);
  // Gathers a pointer to each error, null where the argument was good, and reports the first one
  // in this list's order. After the loop all five values can be dereferenced.
  for (const auto* err : {title ? nullptr : &title.error(), default_path ? nullptr : &default_path.error(),
                          directory ? nullptr : &directory.error(), multiple ? nullptr : &multiple.error(),
                          filters ? nullptr : &filters.error()})
    if (err) return reply(false, *err);
  request = {.title = *title, .directory = *directory, .multiple = *multiple, .filters = std::move(*filters),
             .default_path = *default_path};
  // The callback keeps its own copy of `request`, as the local one ends with this method. It also
  // uses `this`, so the object must still exist when the callback runs.
  desktop_.open(request, [this, reply = std::move(reply), request](
                             std::expected<std::vector<std::string>, std::string> paths) {
    if (!paths) return reply(false, paths.error());
    if (paths->empty()) return reply(true, nullptr);
    // Paths are recorded before the reply, so whatever the caller does next with a path finds it
    // already on record.
    for (const auto& p : *paths) chosen_.record(p, request.directory);
    // The shape of the answer follows the request, not the number of paths: with `multiple` set, a
    // single choice is still an array.
    if (request.multiple) return reply(true, *paths);
    reply(true, paths->front());
  });
}

void Plugins::dialog_save(const json& args, Reply reply) {
  constexpr std::string_view call = "dialog|save";
  auto title = optional_text(args, "title", call);
  auto default_path = optional_text(args, "defaultPath", call);
  auto filters = read_filters(args, call);
  if (!title) return reply(false, title.error());
  if (!default_path) return reply(false, default_path.error());
  if (!filters) return reply(false, filters.error());
  SaveRequest request{.title = *title, .default_path = *default_path, .filters = std::move(*filters)};
  // There are three outcomes: an error, success without a path, which is answered with null and
  // records nothing, and a path, which is recorded before it is returned.
  desktop_.save(request, [this, reply = std::move(reply)](std::expected<std::optional<std::string>, std::string> path) {
    if (!path) return reply(false, path.error());
    if (!*path) return reply(true, nullptr);
    chosen_.record(**path);
    reply(true, **path);
  });
}

}  // namespace tally::host
