// Preparing and rendering a document's PDF.
#include "tally/app/document_pdf.hpp"

#include "tally/app/design_setting.hpp"
#include "tally/app/file_names.hpp"
#include "tally/books/businesses.hpp"
#include "tally/books/document_read.hpp"
#include "tally/books/document_view.hpp"
#include "tally/pdf/document_data.hpp"

namespace tally::app {
namespace {

// Anything that isn't an object, and any member that isn't a string, gives empty text, so a
// document without customer details still gets a file name.
std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Only template errors keep a category of their own; every other kind is reported as an export
// error.
AppError pdf_app_error(pdf::PdfError error) {
  return error.kind == pdf::PdfError::Kind::Template ? AppError::pdf_template(std::move(error.text))
                                                     : AppError::pdf_export(std::move(error.text));
}

// Title "Invoice", number "12" and customer "Acme" give "Invoice 12 - Acme", which pdf_file_name
// then turns into the final name. A missing number simply adds nothing between the spaces.
std::string suggested_document_file_name(const pdf::TemplateData& data, const books::DocumentView& document) {
  return pdf_file_name(data.title + " " + document.number.value_or("") + " - " +
                       text_member(document.customer, "name"));
}

// Gathers all that rendering needs without drawing anything, so a caller who wants only the file
// name can stop here. The first failed step ends the work with its error.
[[nodiscard]] std::expected<DocumentPdfJob, AppError> prepare_document_pdf(AppState& state, std::int64_t business_id,
                                                             std::int64_t id) {
  // No PDF shows the customer's figures over all their documents, nor the document's activity: only
  // the customer's row is read, and no activity.
  auto document = books::load_document_locked(*state.db, business_id, id, books::DocumentCustomer::row,
                                              books::DocumentActivity::left_out);
  if (!document) return std::unexpected(AppError(std::move(document.error())));
  auto business = books::load_business(*state.db, business_id);
  if (!business) return std::unexpected(AppError(std::move(business.error())));

  const books::DocumentView view = books::document_view(*document);
  // The document's own theme replaces only the theme id; the rest of the business's design stays.
  // An id that matches no preset falls back to the first one.
  pdf::ThemeConfig cfg = apply_document_theme(load_theme_config(*state.db, business_id), view.theme);

  auto data = pdf::document_data(view, *business, cfg);
  if (!data) return std::unexpected(AppError::message(std::string(core::calc_error_text(data.error()))));
  // Has to come before the moves below, which empty both the data and the document that the view
  // was made from.
  std::string file_name = suggested_document_file_name(*data, view);
  // A missing or unreadable logo is no error: the job carries none and the PDF is still made.
  auto logo = load_business_logo(state.data_dir, *business);
  return DocumentPdfJob{.cfg = std::move(cfg),
                        .file_name = std::move(file_name),
                        .logo = std::move(logo),
                        .data = std::move(*data),
                        .document = std::move(*document)};
}

[[nodiscard]] std::expected<RenderedDocumentPdf, AppError> render_document_pdf(AppState& state, std::int64_t business_id,
                                                                 std::int64_t id) {
  auto job = prepare_document_pdf(state, business_id, id);
  if (!job) return std::unexpected(std::move(job.error()));
  // The span only points into the job's logo, so the job must outlive this call; no logo is passed
  // as an empty span. The name and document are moved out of the job only after rendering has
  // succeeded.
  auto bytes = pdf::render_pdf(job->data, job->cfg, job->logo ? std::span<const std::uint8_t>(*job->logo)
                                                             : std::span<const std::uint8_t>());
  if (!bytes) return std::unexpected(pdf_app_error(std::move(bytes.error())));
  return RenderedDocumentPdf{std::move(*bytes), std::move(job->file_name), std::move(job->document)};
}

}  // namespace tally::app
