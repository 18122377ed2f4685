// Document output's commands: suggested names, saving and opening document PDFs, previews of
// documents, designs and statements, and customer statements. Nothing here holds the database
// lock across a compile or a file write; previews compile on the runtime's blocking pool.
#include <algorithm>
#include <fcntl.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "commands/command_helpers.hpp"
#include "commands/files.hpp"
#include "commands/registry.hpp"
#include "tally/app/app.hpp"
#include "tally/app/design_setting.hpp"
#include "tally/app/document_pdf.hpp"
#include "tally/app/opened_files_folder.hpp"
#include "tally/app/statement_data.hpp"
#include "tally/app/statement_pdf.hpp"
#include "tally/books/businesses.hpp"
#include "tally/books/customers.hpp"
#include "tally/books/document_actions.hpp"
#include "tally/core/locale.hpp"
#include "tally/pdf/page_images.hpp"
#include "tally/pdf/sample_data.hpp"
#include "tally/store/row.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// Scale and page limit of each preview.
constexpr float document_preview_px_per_pt = 1.6f;
// Passed only to the preview renderer: a longer document is cut off on screen after its twentieth
// page.
constexpr unsigned document_preview_pages = 20;
// A page width of 595 points, that of A4, becomes 833 pixels at this scale and 952 at the document
// previews' 1.6. A scale changed here must also be in pdf::logo_probe_scales, or the assertion
// below stops the build.
constexpr float theme_preview_px_per_pt = 1.4f;
// A logo is probed at the scales the previews draw at.
static_assert(std::ranges::find(pdf::logo_probe_scales, document_preview_px_per_pt) != pdf::logo_probe_scales.end() &&
              std::ranges::find(pdf::logo_probe_scales, theme_preview_px_per_pt) != pdf::logo_probe_scales.end());

// No logo gives an empty span. The span only borrows the bytes, so the optional must outlive the
// rendering; the callers keep it in a local variable or in the job until then.
std::span<const std::uint8_t> logo_bytes(const std::optional<std::vector<std::uint8_t>>& logo) {
  return logo ? std::span<const std::uint8_t>(*logo) : std::span<const std::uint8_t>();
}

// A preview's pages are encoded, in bands, on further threads of the blocking pool beside the one
// that rasterises them.
pdf::SpawnWork blocking_pool(CommandContext& ctx) {
  // Captures the runtime and not ctx, so the returned function does not depend on the command's
  // context. The runtime itself is held by reference and must outlive the work.
  return [&runtime = ctx.app().runtime()](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
}

// Each page's bytes are released as soon as its text is made.
json pages_to_data_urls(std::vector<std::vector<std::uint8_t>> pages) {
  json urls = json::array();
  for (auto& page : pages) {
    urls.push_back(data_url("image/png", std::string_view(reinterpret_cast<const char*>(page.data()), page.size())));
    // clear() would keep the allocated memory. Swapping with an empty temporary frees it, so the
    // page images and their longer base64 texts do not all pile up at once.
    std::vector<std::uint8_t>().swap(page);
  }
  return urls;
}

// Only where the user pointed a save dialog in this run: the page must not be able to overwrite
// any file the user can write.
[[nodiscard]] std::expected<void, AppError> require_chosen(CommandContext& ctx, const std::string& path) {
  // Callers check this before rendering, so a refused path costs no compile and touches no file.
  if (!ctx.app().host().is_user_chosen_path(path)) return std::unexpected(AppError::message(std::string(not_chosen_message)));
  return {};
}

// Writes a file the user chose (replace_file). Closing a replaced file frees its disk space, which
// can wait on the disk: it is closed on the blocking pool, beside the rest of the command.
[[nodiscard]] std::expected<void, AppError> save_user_file(CommandContext& ctx, const std::string& path,
                                                           std::string_view bytes) {
  auto replaced = replace_file(path, bytes);
  if (!replaced) return std::unexpected(AppError::file(replaced.error()));
  // Set only when a file was replaced. The shared pointer keeps the lambda copyable, as a
  // std::function needs, whatever ReplacedFile itself allows. The new file is already in place
  // here, so the command's answer does not wait for the close.
  if (*replaced)
    ctx.app().runtime().spawn_blocking([old = std::make_shared<ReplacedFile>(std::move(*replaced))] { old->close(); });
  return {};
}

// Prepares the job but does not compile it: the file name is known from the document's data alone,
// which keeps this quick enough for the main thread.
[[nodiscard]] CommandResult suggested_pdf_name(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  auto job = prepare_document_pdf(ctx.state(), *business_id, *id);
  if (!job) return std::unexpected(std::move(job.error()));
  return json(std::move(job->file_name));
}

// The order matters: check the path, render, write, then record. A failed render leaves an
// existing file at the path untouched, and a save is recorded only once the file is written.
[[nodiscard]] CommandResult save_document_pdf(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  TALLY_TRY_ARG(path, ctx.arg<std::string>("path"));
  if (auto chosen = require_chosen(ctx, *path); !chosen) return std::unexpected(std::move(chosen.error()));
  auto rendered = render_document_pdf(ctx.state(), *business_id, *id);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  const std::string_view bytes(reinterpret_cast<const char*>(rendered->pdf.data()), rendered->pdf.size());
  if (auto saved = save_user_file(ctx, *path, bytes); !saved) return std::unexpected(std::move(saved.error()));
  // Runs last, so an error from here reaches the page although the PDF is already on disk.
  return reply_of(books::record_pdf_saved(*ctx.state().db, *business_id, *id, *path));
}

// Needs no save dialog, because the page does not choose the path: the folder comes from
// opened_files_folder and the name from the rendered document. A newly created file gets mode
// 0600, readable by its owner only. The viewer is started after the write has succeeded.
[[nodiscard]] CommandResult open_document_pdf(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  auto rendered = render_document_pdf(ctx.state(), *business_id, *id);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  auto folder = opened_files_folder();
  if (!folder) return std::unexpected(AppError::file(folder.error()));
  const std::string file = (*folder / rendered->file_name).string();
  const std::string_view bytes(reinterpret_cast<const char*>(rendered->pdf.data()), rendered->pdf.size());
  // Never through a link someone left in the folder's place of the file.
  if (auto written = write_file(file, bytes, O_NOFOLLOW, 0600); !written)
    return std::unexpected(AppError::file(written.error()));
  if (auto opened = ctx.app().host().open_path(file); !opened) return std::unexpected(AppError::message(opened.error()));
  // A path is bytes and need not be valid UTF-8, while the JSON library throws when it serialises
  // a string that is not. The file was opened under its real name; only the answer is converted.
  return json(store::to_valid_utf8(file));
}

[[nodiscard]] CommandResult preview_document(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(id, ctx.arg<std::int64_t>("id"));
  auto job = prepare_document_pdf(ctx.state(), *business_id, *id);
  if (!job) return std::unexpected(std::move(job.error()));
  // The renderer needs only data, cfg and logo, so the document is released before the slow part
  // begins.
  job->document = nullptr;
  // The logo is borrowed from the job, which therefore has to live until the pages are done.
  auto pages = pdf::render_previews(job->data, job->cfg, logo_bytes(job->logo), document_preview_px_per_pt,
                                    document_preview_pages, blocking_pool(ctx));
  if (!pages) return std::unexpected(pdf_app_error(std::move(pages.error())));
  return pages_to_data_urls(std::move(*pages));
}

// Draws sample data in the design given as an argument, with the business's own details and logo,
// so an unsaved design can be shown. Answers one string, not an array as the other previews do.
[[nodiscard]] CommandResult preview_theme(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(config, ctx.arg_with("config", pdf::theme_config_from_arg));
  TALLY_TRY_ARG(kind, ctx.opt_arg<std::string>("kind"));
  TALLY_TRY_ARG(language, ctx.opt_arg<std::string>("language"));
  auto business = books::load_business(*ctx.state().db, *business_id);
  if (!business) return std::unexpected(AppError(std::move(business.error())));
  std::string lang;
  // A language argument wins, even an empty one. Without it the language is taken from the
  // business's locale.
  if (*language) {
    lang = **language;
  } else {
    const auto locale = business->find("locale");
    // A locale that is missing, null or not text falls back to "en", so the preview does not fail
    // for lack of one.
    const std::string code = locale != business->end() && locale->is_string() ? locale->get<std::string>() : "en";
    lang = std::string(core::find_locale(code).lang);
  }
  // Without a kind the sample is an invoice.
  auto data = pdf::build_sample_data(*business, lang, kind->value_or("invoice"), *config);
  if (!data) return std::unexpected(AppError::message(std::string(core::calc_error_text(data.error()))));
  const auto logo = load_business_logo(ctx.state().data_dir, *business);
  // The limit of 1 renders the first page only, as a design is judged by one page.
  auto pages = pdf::render_previews(*data, *config, logo_bytes(logo), theme_preview_px_per_pt, 1, blocking_pool(ctx));
  if (!pages) return std::unexpected(pdf_app_error(std::move(pages.error())));
  json urls = pages_to_data_urls(std::move(*pages));
  // Without a page the answer is "", so the caller gets a string in either case.
  return urls.empty() ? json("") : std::move(urls[0]);
}

[[nodiscard]] CommandResult statement_data(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(args, ctx.arg<StatementArgs>("args"));
  auto data = load_statement_data(ctx.state(), *business_id, *args);
  if (!data) return std::unexpected(std::move(data.error()));
  return statement_data_json(*data);
}

// Loads only the customer, not the statement's figures: the name is made from the customer and the
// arguments, as in "Statement Alice 2025-01-01 to 2025-06-30.pdf".
[[nodiscard]] CommandResult suggested_statement_name(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(args, ctx.arg<StatementArgs>("args"));
  auto customer = books::load_customer_summary_locked(*ctx.state().db, *business_id, args->customer_id);
  if (!customer) return std::unexpected(AppError(std::move(customer.error())));
  return json(suggested_statement_file_name(*customer, *args));
}

// Uses the scale and page limit of the document previews, so both kinds look the same size on
// screen.
[[nodiscard]] CommandResult preview_statement(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(args, ctx.arg<StatementArgs>("args"));
  auto job = prepare_statement_pdf(ctx.state(), *business_id, *args);
  if (!job) return std::unexpected(std::move(job.error()));
  auto pages = pdf::render_previews(job->template_data, job->cfg, logo_bytes(job->logo), document_preview_px_per_pt,
                                    document_preview_pages, blocking_pool(ctx));
  if (!pages) return std::unexpected(pdf_app_error(std::move(pages.error())));
  return pages_to_data_urls(std::move(*pages));
}

// Takes the same steps as save_document_pdf up to the write, but records nothing afterwards and
// answers null.
[[nodiscard]] CommandResult save_statement_pdf(CommandContext& ctx) {
  TALLY_TRY_ARG(business_id, ctx.arg<std::int64_t>("business_id"));
  TALLY_TRY_ARG(args, ctx.arg<StatementArgs>("args"));
  TALLY_TRY_ARG(path, ctx.arg<std::string>("path"));
  if (auto chosen = require_chosen(ctx, *path); !chosen) return std::unexpected(std::move(chosen.error()));
  auto rendered = render_statement_pdf(ctx.state(), *business_id, *args);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  if (auto saved = save_user_file(ctx, *path, rendered->bytes); !saved) return std::unexpected(std::move(saved.error()));
  return json(nullptr);
}

}  // namespace

// Commands that only read data run on the main thread. The previews, which compile and rasterise,
// run as blocking work; saving and opening, which also write files, run as tasks. A command that
// compiles must not be registered as Runs::main, or it would hold up the main thread.
void register_output_commands(CommandTable& table) {
  table.add({"suggested_pdf_name", Runs::main, Permission::page, suggested_pdf_name});
  table.add({"save_document_pdf", Runs::task, Permission::page, save_document_pdf});
  table.add({"open_document_pdf", Runs::task, Permission::page, open_document_pdf});
  table.add({"preview_document", Runs::blocking, Permission::page, preview_document});
  table.add({"preview_theme", Runs::blocking, Permission::page, preview_theme});
  table.add({"statement_data", Runs::main, Permission::page, statement_data});
  table.add({"suggested_statement_name", Runs::main, Permission::page, suggested_statement_name});
  table.add({"preview_statement", Runs::blocking, Permission::page, preview_statement});
  table.add({"save_statement_pdf", Runs::task, Permission::page, save_statement_pdf});
}

}  // namespace tally::app
