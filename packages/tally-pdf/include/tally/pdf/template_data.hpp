// TemplateData: the record the templates read as `d`. One JSON object in which every text is
// final (formatted, translated, rows that do not apply already left out); the templates only
// arrange it. Filled by document_data, statement_template_data and build_sample_data.
#pragma once

#include <nlohmann/json.hpp>

namespace tally::pdf {

// Members in the order a reader of the contract expects them: kind, lang, title, number, stamp,
// business, customer, shipping, meta, columns, show, lines, totals, tax_note, notes, terms,
// payment, footer, labels, and statement for statements only. The templates read by key; the
// order only keeps the JSON text readable.
using TemplateData = nlohmann::ordered_json;

}  // namespace tally::pdf
