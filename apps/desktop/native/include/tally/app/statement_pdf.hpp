// A customer statement as a PDF, with the business's own design (a statement has no theme of
// its own) and logo, and the file name it is offered under.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/app/app_error.hpp"
#include "tally/app/app_state.hpp"
#include "tally/app/statement_args.hpp"
#include "tally/app/statement_data.hpp"
#include "tally/pdf/template_data.hpp"
#include "tally/pdf/theme_config.hpp"

namespace tally::app {

// A statement's PDF, its file name, the customer's row and the closing balance (minor units).
struct StatementPdf {
  std::string bytes;
  std::string file_name;
  nlohmann::json customer;
  std::int64_t closing_balance = 0;
};

// What rendering a statement needs, without rendering.
struct StatementRenderJob {
  StatementData data;
  pdf::ThemeConfig cfg;
  pdf::TemplateData template_data;
  std::optional<std::vector<std::uint8_t>> logo;
};

// load_statement_data (its failures unchanged), the design, the template data and the logo.
[[nodiscard]] std::expected<StatementRenderJob, AppError> prepare_statement_pdf(AppState& state, std::int64_t business_id,
                                                                  const StatementArgs& args);

// prepare_statement_pdf, then the PDF.
[[nodiscard]] std::expected<StatementPdf, AppError> render_statement_pdf(AppState& state, std::int64_t business_id,
                                                           const StatementArgs& args);

// "Statement {customer name} {from} to {to}", sanitised, with ".pdf"; the dates exactly as sent.
std::string suggested_statement_file_name(const nlohmann::json& customer, const StatementArgs& args);

}  // namespace tally::app
