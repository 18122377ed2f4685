// The template data of one invoice, quote or credit note, built from the document read model,
// the business row and the effective design. Every text comes out finished: formatted for the
// business's locale, in the document's language with the design's label overrides, and rows
// that do not apply are left out. The templates hide what a display switch turns off.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/books/document_view.hpp"
#include "tally/core/calc.hpp"
#include "tally/pdf/format_context.hpp"
#include "tally/pdf/template_data.hpp"
#include "tally/pdf/theme_config.hpp"

namespace tally::pdf {

// Reads the document through books::document_view, leniently: a member that is absent or of another
// JSON type takes its default. Fails only when the balance due (total − credited − paid) leaves the signed 64-bit range,
// which no stored document reaches but a wrapped figure must never be printed.
[[nodiscard]] std::expected<TemplateData, core::CalcError> document_data(const nlohmann::json& document,
                                                           const nlohmann::json& business,
                                                           const ThemeConfig& config);
// The same over a view already built.
[[nodiscard]] std::expected<TemplateData, core::CalcError> document_data(const books::DocumentView& document,
                                                           const nlohmann::json& business,
                                                           const ThemeConfig& config);

// The tax rows of the totals, one per breakdown entry that has an amount or a rate other than 0,
// in breakdown order: "VAT (20%)" and its amount, or "Total includes VAT (20%)" when the
// prices include tax. Never strong.
std::vector<TotalsRow> tax_rows(const std::vector<books::TaxAmountView>& breakdown, bool tax_inclusive,
                                const FormatContext& context);

// The stamp of the display statuses overdue, draft, paid and void, labelled by the status's word;
// none otherwise.
std::optional<Stamp> status_stamp(std::optional<books::DisplayStatus> status, const core::LabelMap& labels);

}  // namespace tally::pdf
