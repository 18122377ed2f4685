// One invoice, quote or credit note as a PDF: everything its rendering needs (design, template
// data, logo, suggested file name), and the rendering. Saving, opening, previews and e-mail
// attachments all start here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/app/app_error.hpp"
#include "tally/app/app_state.hpp"
#include "tally/pdf/engine.hpp"
#include "tally/pdf/template_data.hpp"
#include "tally/pdf/theme_config.hpp"

namespace tally::app {

struct DocumentPdfJob {
  pdf::ThemeConfig cfg;                      // the business's design with the document's theme
  std::string file_name;                     // suggested, ending ".pdf"
  std::optional<std::vector<std::uint8_t>> logo;
  pdf::TemplateData data;
  nlohmann::json document;                   // the read model, without its activity
};

// Reads the document (with its customer's row, not the customer's figures, and without its
// activity: no PDF or e-mail shows them) and
// the business (each under its own hold of the lock), the design, builds
// the template data and the name, and reads the logo. Renders nothing. "not found" for a
// document of another business or none at all.
[[nodiscard]] std::expected<DocumentPdfJob, AppError> prepare_document_pdf(AppState& state, std::int64_t business_id,
                                                             std::int64_t id);

struct RenderedDocumentPdf {
  std::vector<std::uint8_t> pdf;
  std::string file_name;
  nlohmann::json document;
};

// prepare_document_pdf, then the PDF ("PDF template error: …" / "PDF export error: …").
[[nodiscard]] std::expected<RenderedDocumentPdf, AppError> render_document_pdf(AppState& state, std::int64_t business_id,
                                                                 std::int64_t id);

// "{title} {number} - {customer name}", sanitised, with ".pdf"; a missing part is empty.
std::string suggested_document_file_name(const pdf::TemplateData& data, const nlohmann::json& document);

// The engine's failure as the command's error.
AppError pdf_app_error(pdf::PdfError error);

}  // namespace tally::app
