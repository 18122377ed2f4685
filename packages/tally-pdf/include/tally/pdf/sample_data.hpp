// The fixed, fictional sample the design screen previews: an invoice, quote or credit note in
// GBP to a sample customer, or a statement over the first quarter of 2026, shown under the
// user's own business and with the design being edited.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/core/calc.hpp"
#include "tally/pdf/template_data.hpp"
#include "tally/pdf/theme_config.hpp"

namespace tally::pdf {

// Kind "statement" (exactly) gives the sample statement; any other kind text goes unchanged to
// document_data with the sample document. The sample goes through the same builders as real
// documents and statements, so the preview shows what a real PDF gets. The error is only the
// builders' own, which these fixed figures never meet.
[[nodiscard]] std::expected<TemplateData, core::CalcError> build_sample_data(const nlohmann::json& business,
                                                               std::string_view language, std::string_view kind,
                                                               const ThemeConfig& config);

// {name, description, quantity, unit_price, amount, tax_ids: [tax_id]}: a line in the shape of
// the document read model.
nlohmann::json sample_line(std::string_view name, std::string_view description, std::string_view quantity,
                           std::string_view unit_price, std::int64_t amount, std::string_view tax_id);

}  // namespace tally::pdf
