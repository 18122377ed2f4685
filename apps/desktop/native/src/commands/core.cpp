// The shell's data commands: businesses, settings, the number preview, bootstrap and the
// reference data.

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "commands/command_helpers.hpp"
#include "commands/files.hpp"
#include "commands/reference_data.hpp"
#include "commands/registry.hpp"
#include "tally/app/app.hpp"
#include "tally/app/config.hpp"
#include "tally/books/businesses.hpp"
#include "tally/books/settings.hpp"
#include "tally/books/stored_files.hpp"
#include "tally/books/typed_limits.hpp"
#include "tally/core/date.hpp"
#include "tally/core/locale.hpp"
#include "tally/core/numbering.hpp"
#include "tally/core/text.hpp"
#include "tally/pdf/logo_check.hpp"
#include "tally/store/row.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

namespace fs = std::filesystem;

[[nodiscard]] CommandResult create_business(CommandContext& ctx) {
  TALLY_TRY_ARG(input, ctx.arg<books::BusinessInput>("input"));
  TALLY_TRY_ARG(apply_preset, ctx.arg<bool>("apply_preset"));
  return reply_of(books::create_business(*ctx.state().db, *input, *apply_preset));
}

[[nodiscard]] CommandResult get_business(CommandContext& ctx) {
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("business_id"));
  return reply_of(books::load_business(*ctx.state().db, *id));
}

[[nodiscard]] CommandResult update_business(CommandContext& ctx) {
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(input, ctx.arg<books::BusinessInput>("input"));
  return reply_of(books::update_business(*ctx.state().db, *id, *input));
}

[[nodiscard]] CommandResult archive_business(CommandContext& ctx) {
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("business_id"));
  return reply_of(books::archive_business(*ctx.state().db, *id), json(nullptr));
}

std::string logo_extension(const std::string& source) {
  std::optional<std::string> ext = file_extension(source);
  if (!ext || !store::is_valid_utf8(*ext)) return "png";
  for (char& c : *ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return *ext;
}

// The kind a logo's extension claims; a name without one is taken for a PNG.
pdf::LogoKind claimed_kind(std::string_view ext) {
  if (ext == "jpg" || ext == "jpeg") return pdf::LogoKind::jpeg;
  if (ext == "svg") return pdf::LogoKind::svg;
  if (ext == "webp") return pdf::LogoKind::webp;
  if (ext == "gif") return pdf::LogoKind::gif;
  return pdf::LogoKind::png;
}

// 10000 as "10,000", as the refusals write their limits.
std::string grouped(int n) { return core::group_digits(std::to_string(n), ",", false); }

std::string logo_refusal(pdf::LogoProblem problem, pdf::LogoKind claimed) {
  switch (problem) {
    case pdf::LogoProblem::too_many_pixels:
      return "Logo must be smaller than 25 megapixels";
    case pdf::LogoProblem::too_many_pixels_in_all:
      return "Logo SVG must not embed more than 25 megapixels of images in all";
    case pdf::LogoProblem::external_reference:
      return "Logo SVG must not refer to other files or web addresses";
    case pdf::LogoProblem::too_deep:
      return "Logo SVG must not nest more than " + std::to_string(pdf::max_svg_depth) + " levels deep";
    case pdf::LogoProblem::too_many_elements:
      return "Logo SVG must not have more than " + grouped(pdf::max_svg_elements) + " elements";
    case pdf::LogoProblem::too_much_text:
      return "Logo SVG must not hold more than " + grouped(pdf::max_svg_text) + " characters of text";
    case pdf::LogoProblem::too_many_texts:
      return "Logo SVG must not have more than " + grouped(pdf::max_svg_text_elements) + " text elements";
    case pdf::LogoProblem::too_many_scans:
      return "Logo JPG images must not have more than " + std::to_string(pdf::max_jpeg_scans) + " scans";
    case pdf::LogoProblem::too_deeply_embedded:
      return "Logo SVG must not embed images more than " + std::to_string(pdf::max_embedded_levels) + " levels deep";
    case pdf::LogoProblem::too_much_expansion:
      return "Logo SVG must not expand to more than " + std::to_string(pdf::max_svg_expanded_bytes >> 20) +
             " MB of markup and text in all";
    case pdf::LogoProblem::unreadable:
      break;
  }
  constexpr std::string_view names[] = {"PNG", "JPG", "GIF", "WebP", "SVG"};
  return "Logo file is not a valid " + std::string(names[static_cast<int>(claimed)]) + " image";
}

[[nodiscard]] CommandResult set_business_logo(CommandContext& ctx) {
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(source, ctx.opt_arg<std::string>("source_path"));
  // Removing the logo keeps its file: a backup or another business may still name it.
  if (!*source) return reply_of(books::set_business_logo_path(*ctx.state().db, *id, std::nullopt));
  const std::string& path = **source;
  const std::string ext = logo_extension(path);
  constexpr std::string_view allowed[] = {"png", "jpg", "jpeg", "svg", "webp", "gif"};
  if (std::find(std::begin(allowed), std::end(allowed), ext) == std::end(allowed))
    return std::unexpected(AppError::message("Logo must be a PNG, JPG, SVG, WebP or GIF image"));
  // The page may hand over only what the user picked in the open dialog, never a path of its own.
  if (!ctx.app().host().is_user_chosen_path(path)) return std::unexpected(AppError::message(std::string(not_chosen_message)));

  auto bytes = books::read_regular_file(path, books::max_logo_bytes);
  if (!bytes && bytes.error() == std::errc::file_too_large)
    return std::unexpected(AppError::message("Logo must be smaller than 5 MB"));
  if (!bytes) return std::unexpected(AppError::file(bytes.error()));

  // Decoded whole before it is kept: every PDF, preview and e-mail of the business draws it, and
  // the file must be what its name says, which is also how the page shows it.
  const pdf::LogoKind claimed = claimed_kind(ext);
  const auto kind = pdf::check_logo({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()},
                                    pdf::LogoCheck::full);
  if (!kind) return std::unexpected(AppError::message(logo_refusal(kind.error(), claimed)));
  if (*kind != claimed) return std::unexpected(AppError::message(logo_refusal(pdf::LogoProblem::unreadable, claimed)));

  const fs::path files = ctx.state().files_dir();
  std::error_code ec;
  fs::create_directories(files / "logos", ec);
  if (ec) return std::unexpected(AppError::file(ec));
  // The folder is held to what every read of a stored path allows: a link from it to a folder
  // outside files/ would put the logo where no document finds it.
  if (!books::resolve_data_file(ctx.state().data_dir, "logos"))
    return std::unexpected(AppError::message(std::string(books::logos_folder_outside)));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A new file, never one already there: a logo chosen twice within a second gets the next free
  // name, and neither a link planted under the name (to a file outside, which would be overwritten)
  // nor a pipe (whose open would wait for ever) is opened.
  auto created = books::create_stored_file(ctx.state().data_dir, "logos/business-" + std::to_string(*id) + "-", now, ext);
  if (!created) return std::unexpected(AppError::file(created.error()));
  const std::string rel = std::move(created->rel);
  // The bytes that were checked are the ones kept.
  if (auto written = write_and_close(created->fd, *bytes); !written) {
    fs::remove(files / rel, ec);
    return std::unexpected(AppError::file(written.error()));
  }

  return reply_of(books::set_business_logo_path(*ctx.state().db, *id, rel), rel);
}

[[nodiscard]] CommandResult get_settings(CommandContext& ctx) {
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("business_id"));
  auto map = books::get_settings_map(*ctx.state().db, *id);
  if (!map) return std::unexpected(map.error());
  // No form of a password ever reaches the page, sealed or (from an older file) plain.
  for (auto it = map->begin(); it != map->end();) {
    if (it.key().starts_with("smtp_password")) it = map->erase(it);
    else ++it;
  }
  return std::move(*map);
}

[[nodiscard]] CommandResult set_setting(CommandContext& ctx) {
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(key, ctx.arg<std::string>("key"));
  TALLY_TRY_ARG(value, ctx.arg<nlohmann::json>("value"));
  // Passwords are stored by save_smtp only, in the credential store or sealed; a key of their
  // family written from here would put one in the clear (or plant a fallback value).
  if (key->starts_with("smtp_password"))
    return std::unexpected(AppError::message("Use the email settings screen to store passwords"));
  if (key->starts_with("numbering.") && value->is_string() &&
      !core::is_valid_number_pattern(value->get_ref<const std::string&>()))
    return std::unexpected(AppError::message("The number format must include a counter such as {####}"));
  // The design's own labels print as headings and column titles.
  if (*key == "theme" && value->is_object()) {
    const auto labels = value->find("labels");
    if (labels != value->end() && labels->is_object())
      for (const auto& label : *labels)
        if (label.is_string())
          if (auto e = books::too_long(label.get_ref<const std::string&>(), books::max_label_text, "A label"))
            return std::unexpected(AppError::message(e->text()));
  }
  return reply_of(books::upsert_setting(*ctx.state().db, *id, *key, *value));
}

[[nodiscard]] CommandResult set_app_setting(CommandContext& ctx) {
  TALLY_TRY_ARG(key, ctx.arg<std::string>("key"));
  TALLY_TRY_ARG(value, ctx.arg<nlohmann::json>("value"));
  return reply_of(books::upsert_setting(*ctx.state().db, books::app_settings_id, *key, *value));
}

[[nodiscard]] CommandResult preview_number(CommandContext& ctx) {
  TALLY_TRY_ARG(pattern, ctx.arg<std::string>("pattern"));
  return json(core::expand_number_pattern(*pattern, 42, core::today_local()));
}

[[nodiscard]] CommandResult bootstrap(CommandContext& ctx) {
  AppState& state = ctx.state();
  json out = json::object();
  out["version"] = app_version;
  out["platform"] = "linux";
  auto businesses = books::list_active_businesses(*state.db);
  if (!businesses) return std::unexpected(businesses.error());
  out["businesses"] = std::move(*businesses);
  auto settings = books::get_settings_map(*state.db, books::app_settings_id);
  if (!settings) return std::unexpected(settings.error());
  out["app_settings"] = std::move(*settings);
  out["data_dir"] = store::to_valid_utf8(state.data_dir.string());
  out["database_damaged"] = state.db->lock()->write_refusal().has_value();
  return out;
}

}  // namespace

void register_core_commands(CommandTable& table) {
  table.add({"bootstrap", Runs::main, Permission::page, bootstrap});
  table.add({"reference_data", Runs::main, Permission::page, [](CommandContext&) -> CommandResult { return build_reference_data(); }});
  table.add({"create_business", Runs::main, Permission::page, create_business});
  table.add({"get_business", Runs::main, Permission::page, get_business});
  table.add({"update_business", Runs::main, Permission::page, update_business});
  table.add({"archive_business", Runs::main, Permission::page, archive_business});
  // Reading up to 5 MB from wherever the user picked it and decoding every picture in it: off the
  // main thread, so the window and every other command keep answering. The decode is bounded by
  // the pictures' sizes (logo_check.hpp), so a restore waiting for the choice gets through.
  table.add({"set_business_logo", Runs::blocking, Permission::page, set_business_logo});
  table.add({"get_settings", Runs::main, Permission::page, get_settings});
  table.add({"set_setting", Runs::main, Permission::page, set_setting});
  table.add({"set_app_setting", Runs::main, Permission::page, set_app_setting});
  table.add({"preview_number", Runs::main, Permission::page, preview_number});
}

}  // namespace tally::app
