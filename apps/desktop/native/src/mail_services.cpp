// The program's own mail services.
#include "tally/app/mail_services.hpp"

#include "tally/app/config.hpp"

namespace tally::app {
namespace {

AppError pdf_unavailable() { return AppError::pdf_export("PDF output is not part of this build yet"); }

}  // namespace

MailServices default_mail_services() {
  const auto key_file = mail::default_password_key_file(app_identifier);
  return MailServices{
      .vault = {mail::secret_service_store(), std::string(app_identifier),
                // Without a home folder there is nowhere private for the key: sealing then fails and
                // nothing is stored rather than a password in the clear.
                mail::PasswordBox(key_file.value_or(std::filesystem::path()))},
      .transport = {},
      .pdf = {
          .render_document_pdf = [](AppState&, std::int64_t, std::int64_t) -> std::expected<DocumentPdf, AppError> {
            return std::unexpected(pdf_unavailable());
          },
          .document_pdf_name = [](AppState&, std::int64_t, std::int64_t) -> std::expected<std::string, AppError> {
            return std::unexpected(pdf_unavailable());
          },
          .render_statement_pdf = [](AppState&, std::int64_t,
                                     const StatementArgs&) -> std::expected<StatementPdf, AppError> {
            return std::unexpected(pdf_unavailable());
          },
          .statement_figures = [](AppState&, std::int64_t,
                                  const StatementArgs&) -> std::expected<mail::StatementFigures, AppError> {
            return std::unexpected(pdf_unavailable());
          },
      },
  };
}

}  // namespace tally::app
