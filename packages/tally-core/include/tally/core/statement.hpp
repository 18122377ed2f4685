// Customer statements: a customer's movements in one currency ordered, with the balance
// brought forward, the period's lines with their running balance, and the totals.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tally/core/calc.hpp"
#include "tally/core/date.hpp"

namespace tally::core {

// What a statement line is, in statement order on one day: invoices first, then credit notes,
// then payments.
enum class StatementKind { invoice, credit_note, payment };

// "invoice", "credit_note" or "payment": the word the statements reply carries.
std::string_view statement_kind_text(StatementKind kind);

struct StatementEntry {
  CivilDate date;
  StatementKind kind = StatementKind::invoice;
  std::string reference;    // document number (for a payment, the invoice it pays)
  std::string description;  // carried through unchanged
  int64_t debit = 0;        // raises what the customer owes (minor units)
  int64_t credit = 0;       // lowers it
};

struct StatementLine {
  CivilDate date;
  StatementKind kind = StatementKind::invoice;
  std::string reference;
  std::string description;
  int64_t debit = 0;
  int64_t credit = 0;
  int64_t balance = 0;  // running balance after this line
};

struct CustomerStatement {
  CivilDate from;
  CivilDate to;
  int64_t opening_balance = 0;  // debit − credit of every entry dated before `from`
  std::vector<StatementLine> lines = {};
  int64_t total_debits = 0;
  int64_t total_credits = 0;
  int64_t closing_balance = 0;  // last line's balance, or the opening balance
};

// Statement order: date, then invoice before credit note before payment, then reference byte by
// byte. Entries equal in all three keep their order of arrival.
bool statement_entry_before(const StatementEntry& a, const StatementEntry& b);

// Does not check that `from` is not after `to`. Fails with CalcError::overflow when a balance or
// total leaves the signed 64-bit range, never with a wrapped figure.
[[nodiscard]] std::expected<CustomerStatement, CalcError> build_statement(std::vector<StatementEntry> entries, CivilDate from,
                                                           CivilDate to);

}  // namespace tally::core
