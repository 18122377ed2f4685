// The program's own mail services.
#include "tally/app/mail_services.hpp"

#include "tally/app/config.hpp"
#include "tally/app/document_pdf.hpp"
#include "tally/app/statement_data.hpp"
#include "tally/app/statement_pdf.hpp"

namespace tally::app {

// Adapts the app's own document and statement functions to the callback shapes the mail code
// calls. No callback captures anything: the state, the business and the ids come in with each
// call, and each failure goes back to the caller as an AppError.
PdfSources document_output_pdf_sources() {
  return PdfSources{
      .render_document_pdf = [](AppState& state, std::int64_t business_id,
                                std::int64_t id) -> std::expected<DocumentPdf, AppError> {
        auto rendered = render_document_pdf(state, business_id, id);
        if (!rendered) return std::unexpected(std::move(rendered.error()));
        // Built from a begin/end range, the string keeps zero bytes inside the PDF. The name and
        // document can be moved because the result is local to this call.
        return DocumentPdf{std::string(rendered->pdf.begin(), rendered->pdf.end()), std::move(rendered->file_name),
                           std::move(rendered->document)};
      },
      .document_pdf_name = [](AppState& state, std::int64_t business_id,
                              std::int64_t id) -> std::expected<std::string, AppError> {
        // Stops after the preparation that rendering also starts with, so the name equals the
        // rendered file's for the same data without drawing any page. It can still fail for a
        // document that can't be loaded or calculated.
        auto job = prepare_document_pdf(state, business_id, id);
        if (!job) return std::unexpected(std::move(job.error()));
        return std::move(job->file_name);
      },
      .render_statement_pdf = [](AppState& state, std::int64_t business_id,
                                 const StatementArgs& args) { return render_statement_pdf(state, business_id, args); },
      .statement_figures = [](AppState& state, std::int64_t business_id,
                              const StatementArgs& args) -> std::expected<mail::StatementFigures, AppError> {
        auto data = load_statement_data(state, business_id, args);
        if (!data) return std::unexpected(std::move(data.error()));
        return mail::StatementFigures{std::move(data->currency), data->statement.closing_balance,
                                      std::move(data->customer), std::move(data->business)};
      },
  };
}

MailServices default_mail_services() {
  // The same identifier picks the key file and labels the vault, so the two have to change
  // together.
  const auto key_file = mail::default_password_key_file(app_identifier);
  return MailServices{
      .vault = {mail::secret_service_store(), std::string(app_identifier),
                // Without a home folder there is nowhere private for the key: sealing then fails and
                // nothing is stored rather than a password in the clear.
                mail::PasswordBox(key_file.value_or(std::filesystem::path()))},
      .transport = {},
      .pdf = document_output_pdf_sources(),
  };
}

}  // namespace tally::app
