// The display status of a document, derived on every read from its stored status, its money and
// the calendar; never stored.
#pragma once

#include <nlohmann/json.hpp>

#include "tally/core/date.hpp"

namespace tally::db {

// Sets `display_status`, `balance` and `overdue_days` on a document row object (replacing keys
// of those names). Reads `kind`, `status`, `total`, `paid_total`, `credited_total`, `due_date` and
// `valid_until`; missing or mistyped values take their defaults. `today` is the local date.
void derive_document_status(nlohmann::json& row, core::CivilDate today);

}  // namespace tally::db
