// The start-up read of the first dashboard's pages.
#include "tally/books/page_cache_warmup.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tally/books/today.hpp"
#include "tally/store/query.hpp"
#include "tally/store/sql_values.hpp"

namespace tally::books {

void warm_page_cache(store::Db& db, DashboardCache& dashboards, const std::function<bool()>& stopping) {
  constexpr std::int64_t slice_rows = 4096;
  auto read = [&](const std::string& sql, std::initializer_list<store::Param> params) {
    if (stopping()) return false;
    auto conn = db.lock();
    return store::sql::first_row(*conn, sql, params).has_value();
  };
  auto last_rowid = [&](const char* table) -> std::optional<std::int64_t> {
    auto conn = db.lock();
    auto top = store::sql::first_row(*conn, std::string("SELECT COALESCE(MAX(rowid), 0) AS last FROM ") + table, {});
    if (!top || !*top) return std::nullopt;
    return store::sql::as_i64((**top)["last"]);
  };

  std::vector<std::int64_t> businesses;
  {
    auto conn = db.lock();
    auto rows = store::query_json_rows_no_params(*conn, "SELECT id FROM businesses");
    if (!rows) return;
    for (const auto& row : *rows) businesses.push_back(row["id"].get<std::int64_t>());
  }
  for (std::int64_t business : businesses)
    for (const char* kind : {"invoice", "quote", "credit_note"})
      if (!read("SELECT count(*) FROM documents INDEXED BY idx_documents_figures WHERE business_id=?1 AND kind=?2",
                {business, kind}))
        return;

  // The series' first day as the dashboard takes it: from the books' today, which is not
  // always SQLite's 'now' (a fixed calendar reads other months' documents).
  const core::CivilDate today = books::today();
  const std::string series_start = core::CivilDate{today.year, today.month, 1}
                                       .add_months(-11)
                                       .value_or(core::CivilDate{core::CivilDate::min_year, 1, 1})
                                       .to_string();
  // Newest first, the order the figures reach back in.
  const std::pair<const char*, std::string> slices[] = {
      {"payments",
       "SELECT count(d.currency) FROM payments p JOIN documents d ON d.id=p.document_id WHERE p.rowid > ?1 "
       "AND p.rowid <= ?2 AND p.date >= ?3"},
      {"expenses", "SELECT count(*) FROM expenses WHERE rowid > ?1 AND rowid <= ?2 AND date >= ?3"},
  };
  for (const auto& [table, slice] : slices) {
    const auto last = last_rowid(table);
    if (!last) return;
    for (std::int64_t end = *last; end > 0; end -= slice_rows)
      if (!read(slice, {end - slice_rows, end, series_start})) return;
  }

  // Last, the dashboard itself, as the home screen first asks for it (each business in its own
  // currency): kept, so that the first call finds it computed. Its figures hold the lock for one
  // pass over the documents index, as the call itself would.
  for (std::int64_t business : businesses) {
    if (stopping()) return;
    if (!dashboard(db, dashboards, business, std::nullopt)) return;
  }
}

}  // namespace tally::books
