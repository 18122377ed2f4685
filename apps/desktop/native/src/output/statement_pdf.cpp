// Rendering customer statements.
#include "tally/app/statement_pdf.hpp"

#include "tally/app/design_setting.hpp"
#include "tally/app/document_pdf.hpp"
#include "tally/app/file_names.hpp"
#include "tally/pdf/engine.hpp"
#include "tally/pdf/statement_template_data.hpp"

namespace tally::app {

// A customer without a text name leaves that place empty, and the dates are used unchecked. "Acme
// & Co." for 2025 gives "Statement Acme - Co. 2025-01-01 to 2025-12-31.pdf".
std::string suggested_statement_file_name(const nlohmann::json& customer, const StatementArgs& args) {
  std::string name;
  if (customer.is_object())
    if (auto it = customer.find("name"); it != customer.end() && it->is_string()) name = it->get<std::string>();
  return pdf_file_name("Statement " + name + " " + args.from + " to " + args.to);
}

// Gathers what rendering needs from the database and the data folder, so that render_pdf works
// from the job alone.
[[nodiscard]] std::expected<StatementRenderJob, AppError> prepare_statement_pdf(AppState& state, std::int64_t business_id,
                                                                  const StatementArgs& args) {
  auto data = load_statement_data(state, business_id, args);
  if (!data) return std::unexpected(std::move(data.error()));
  // nullopt means no theme of the document's own: a statement takes the business's.
  pdf::ThemeConfig cfg = apply_document_theme(load_theme_config(*state.db, business_id), std::nullopt);
  pdf::TemplateData template_data = pdf::statement_template_data(
      pdf::StatementDocument{data->currency, data->statement, data->language, data->customer}, data->business, cfg);
  auto logo = load_business_logo(state.data_dir, data->business);
  // data is moved from here, so the template data and the logo, which both read it, have to be
  // made first.
  return StatementRenderJob{std::move(*data), std::move(cfg), std::move(template_data), std::move(logo)};
}

[[nodiscard]] std::expected<StatementPdf, AppError> render_statement_pdf(AppState& state, std::int64_t business_id,
                                                           const StatementArgs& args) {
  auto job = prepare_statement_pdf(state, business_id, args);
  if (!job) return std::unexpected(std::move(job.error()));
  // The span only views the logo bytes, which the job keeps alive during the call; no logo is
  // passed as an empty span.
  auto bytes = pdf::render_pdf(job->template_data, job->cfg,
                               job->logo ? std::span<const std::uint8_t>(*job->logo) : std::span<const std::uint8_t>());
  if (!bytes) return std::unexpected(pdf_app_error(std::move(bytes.error())));
  // Initialisers run in the order written: the file name reads the customer before the next one
  // moves it away.
  return StatementPdf{.bytes = std::string(bytes->begin(), bytes->end()),
                      .file_name = suggested_statement_file_name(job->data.customer, args),
                      .customer = std::move(job->data.customer),
                      .closing_balance = job->data.statement.closing_balance};
}

}  // namespace tally::app
