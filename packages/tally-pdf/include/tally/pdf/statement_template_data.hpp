// The template data of a customer statement: the shared page parts (title, parties, meta rows,
// payment details, footer) and the statement table with its running balance and summary.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tally/core/date.hpp"
#include "tally/core/statement.hpp"
#include "tally/pdf/template_data.hpp"
#include "tally/pdf/theme_config.hpp"

namespace tally::pdf {

// A statement ready for rendering.
struct StatementDocument {
  std::string currency;                 // of every amount of the statement
  core::CustomerStatement statement;    // balanced by build_statement
  std::optional<std::string> language;  // asked for; none: the customer's language
  nlohmann::json customer;              // the customer's row
};

// Reads only its arguments and the date `today` (the statement's "Date" row). The label
// language is the customer's, or the one asked for; a language no locale has gives English.
// The business row gives the number and date formats, the sender block, the payment details
// (shown only while something is owed) and the footer; the design only its label overrides.
TemplateData statement_template_data(const StatementDocument& statement, const nlohmann::json& business,
                                     const ThemeConfig& config, core::CivilDate today);

// As above, dated with the computer's local calendar date.
TemplateData statement_template_data(const StatementDocument& statement, const nlohmann::json& business,
                                     const ThemeConfig& config);

}  // namespace tally::pdf
