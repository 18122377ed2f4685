// What sending mail needs beyond AppState, held by the App: where SMTP passwords live, the SMTP
// time limits, and the PDF files to attach, which come from document output. Set up with the
// program's defaults; tests put their own stores, limits and PDFs in.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "tally/app/app_state.hpp"
#include "tally/app/statement_args.hpp"
#include "tally/app/statement_pdf.hpp"
#include "tally/app/app_error.hpp"
#include "tally/mail/compose.hpp"
#include "tally/mail/smtp_settings.hpp"
#include "tally/mail/smtp_transport.hpp"

namespace tally::app {

// A document's PDF with the file name it is offered under and the document's stored columns.
struct DocumentPdf {
  std::string bytes;
  std::string file_name;
  nlohmann::json document;  // among them `kind` and `customer_id`
};

// The document-output services e-mail calls. Each takes the lock itself for its reads; a failure
// is the command's error ("not found", "PDF template error: …", a statement's period error …).
struct PdfSources {
  std::function<std::expected<DocumentPdf, AppError>(AppState&, std::int64_t business_id, std::int64_t document_id)>
      render_document_pdf;
  // The suggested file name alone, without typesetting (for the compose proposal).
  std::function<std::expected<std::string, AppError>(AppState&, std::int64_t business_id, std::int64_t document_id)>
      document_pdf_name;
  std::function<std::expected<StatementPdf, AppError>(AppState&, std::int64_t business_id, const StatementArgs&)>
      render_statement_pdf;
  // The statement's figures for its message: currency, closing balance, customer and business.
  std::function<std::expected<mail::StatementFigures, AppError>(AppState&, std::int64_t business_id,
                                                                    const StatementArgs&)>
      statement_figures;
};

struct MailServices {
  mail::PasswordVault vault;
  mail::TransportOptions transport;
  PdfSources pdf;
};

// Document output's renderings, as the program attaches them.
PdfSources document_output_pdf_sources();

// The Secret Service under the application identifier, the sealed fallback's key in the user's
// configuration folder, the default time limits, and document output's PDFs.
MailServices default_mail_services();

}  // namespace tally::app
