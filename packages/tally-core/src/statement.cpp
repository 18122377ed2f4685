// Statement balancing.
#include "tally/core/statement.hpp"

#include <algorithm>

namespace tally::core {
namespace {

// Checked: each stored amount fits in 64 bits but a sum of them need not, and a wrapped balance
// would print a plausible, wrong figure.
bool add_to(int64_t& sum, int64_t debit, int64_t credit) {
  return !__builtin_add_overflow(sum, debit, &sum) && !__builtin_sub_overflow(sum, credit, &sum);
}

}  // namespace

std::string_view statement_kind_text(StatementKind kind) {
  switch (kind) {
    case StatementKind::invoice: return "invoice";
    case StatementKind::credit_note: return "credit_note";
    case StatementKind::payment: break;
  }
  return "payment";
}

bool statement_entry_before(const StatementEntry& a, const StatementEntry& b) {
  if (a.date != b.date) return a.date < b.date;
  // The enumerators are declared in statement order.
  if (a.kind != b.kind) return a.kind < b.kind;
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
                                            .kind = e.kind,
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
