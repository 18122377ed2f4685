// Statement balancing.
#include "tally/core/statement.hpp"

#include <algorithm>

namespace tally::core {
namespace {

int kind_rank(const std::string& kind) {
  if (kind == "invoice") return 0;
  if (kind == "credit_note") return 1;
  return 2;
}

// Checked: each stored amount fits in 64 bits but a sum of them need not, and a wrapped balance
// would print a plausible, wrong figure.
bool add_to(int64_t& sum, int64_t debit, int64_t credit) {
  return !__builtin_add_overflow(sum, debit, &sum) && !__builtin_sub_overflow(sum, credit, &sum);
}

}  // namespace

bool statement_entry_before(const StatementEntry& a, const StatementEntry& b) {
  if (a.date != b.date) return a.date < b.date;
  if (const int ra = kind_rank(a.kind), rb = kind_rank(b.kind); ra != rb) return ra < rb;
  // std::string compares as unsigned bytes (char_traits<char>::lt), a prefix first.
  return a.reference < b.reference;
}

[[nodiscard]] std::expected<CustomerStatement, CalcError> build_statement(std::vector<StatementEntry> entries, CivilDate from,
                                                           CivilDate to) {
  std::stable_sort(entries.begin(), entries.end(), statement_entry_before);
  const auto overflow = std::unexpected(CalcError::overflow);

  CustomerStatement statement{.from = from, .to = to};
  for (const StatementEntry& e : entries)
    if (e.date < from && !add_to(statement.opening_balance, e.debit, e.credit)) return overflow;

  int64_t balance = statement.opening_balance;
  for (StatementEntry& e : entries) {
    if (e.date < from || e.date > to) continue;
    if (!add_to(balance, e.debit, e.credit) || !add_to(statement.total_debits, e.debit, 0) ||
        !add_to(statement.total_credits, e.credit, 0))
      return overflow;
    statement.lines.push_back(StatementLine{.date = e.date,
                                            .kind = std::move(e.kind),
                                            .reference = std::move(e.reference),
                                            .description = std::move(e.description),
                                            .debit = e.debit,
                                            .credit = e.credit,
                                            .balance = balance});
  }
  statement.closing_balance = balance;
  return statement;
}

}  // namespace tally::core
