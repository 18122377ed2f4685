// The dashboard's figures for one business and one currency: money received, invoiced, owed and
// overdue, counts across every currency, this month's expenses, a twelve-month series, the best
// customers of the year, the newest and the overdue documents, and the active recurring profiles.
// Everything is read afresh; nothing is written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tally/core/date.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The dashboard object without `recurring_upcoming`, for `today`. The money figures, the series,
// the top customers and the currencies come from one hold of the lock; the two document lists
// are read after it (the list takes the lock itself).
std::expected<nlohmann::json, store::DbError> dashboard_figures(store::Db& db, std::int64_t business_id,
                                                                const std::string& currency, core::CivilDate today);

// The whole dashboard for today(): the currency is `currency` when given (unchanged, even
// empty), else the business's own ("USD" when it has none; "not found" when there is no such
// business), and `recurring_upcoming` holds the first five active profiles by name.
std::expected<nlohmann::json, store::DbError> dashboard(store::Db& db, std::int64_t business_id,
                                                        const std::optional<std::string>& currency);

}  // namespace tally::books
