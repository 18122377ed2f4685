// The display status of a document, derived on every read from its stored status, its money and
// the calendar; never stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/core/date.hpp"

namespace tally::books {

// What the derivation reads of a document, with the defaults of a missing or mistyped value:
// no kind (the credit-note rules), status "draft", amounts 0, dates absent.
struct DocumentFigures {
  std::string_view kind;
  std::string_view status = "draft";
  std::int64_t total = 0;
  std::int64_t paid_total = 0;
  std::int64_t credited_total = 0;
  std::optional<core::CivilDate> due_date;
  std::optional<core::CivilDate> valid_until;
};

struct DerivedStatus {
  std::string_view display_status;  // always one of the fixed status words
  std::int64_t balance = 0;
  std::int64_t overdue_days = 0;
};

// The one derivation: the status to show, the balance and the overdue days. `today` is the
// local date.
DerivedStatus derive_status(const DocumentFigures& figures, core::CivilDate today);

// The figures of a document row object: `kind`, `status`, `total`, `paid_total`,
// `credited_total`, `due_date` and `valid_until`. The views point into `row`.
DocumentFigures document_figures(const nlohmann::json& row);

// Sets `display_status`, `balance` and `overdue_days` on a document row object (replacing keys
// of those names), from derive_status over its figures.
void derive_document_status(nlohmann::json& row, core::CivilDate today);

}  // namespace tally::books
