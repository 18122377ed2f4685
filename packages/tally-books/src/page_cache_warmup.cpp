// The start-up read of the first dashboard's pages.
#include "tally/books/page_cache_warmup.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tally/store/query.hpp"
#include "tally/store/sql_values.hpp"

namespace tally::books {

void warm_page_cache(store::Db& db, const std::function<bool()>& stopping) {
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

  // Newest first, the order the figures reach back in.
  const std::pair<const char*, std::string> slices[] = {
      {"payments",
       "SELECT count(d.currency) FROM payments p JOIN documents d ON d.id=p.document_id WHERE p.rowid > ?1 "
       "AND p.rowid <= ?2 AND p.date >= date('now', 'localtime', 'start of month', '-11 months')"},
      {"expenses", "SELECT count(*) FROM expenses WHERE rowid > ?1 AND rowid <= ?2"},
  };
  for (const auto& [table, slice] : slices) {
    const auto last = last_rowid(table);
    if (!last) return;
    for (std::int64_t end = *last; end > 0; end -= slice_rows)
      if (!read(slice, {end - slice_rows, end})) return;
  }
}

}  // namespace tally::books
