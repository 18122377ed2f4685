// ExpenseInput: one expense as the expenses screen sends it, the `input` of save_expense.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "tally/records/records.hpp"

namespace tally::books {

using records::field;

struct ExpenseInput {
  std::string date;                         // "YYYY-MM-DD", stored as sent once it parses
  std::optional<std::int64_t> category_id;  // a category of the same business, or none
  std::optional<std::string> vendor;
  std::optional<std::string> description;
  std::int64_t amount = 0;      // minor units, tax included; at least 1
  std::int64_t tax_amount = 0;  // the tax inside `amount`; 0 to `amount`
  std::string currency;         // upper-cased, otherwise stored as sent
  std::optional<std::string> payment_method;
  std::optional<std::string> reference;
  std::optional<std::int64_t> customer_id;   // a customer of the same business, or none
  std::optional<std::string> receipt_path;   // relative to files/; replaced when a receipt is attached
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "ExpenseInput";
  static constexpr auto fields() {
    using E = ExpenseInput;
    return std::tuple{field("date", &E::date),
                      field("category_id", &E::category_id),
                      field("vendor", &E::vendor),
                      field("description", &E::description),
                      field("amount", &E::amount),
                      field("tax_amount", &E::tax_amount),
                      field("currency", &E::currency),
                      field("payment_method", &E::payment_method),
                      field("reference", &E::reference),
                      field("customer_id", &E::customer_id),
                      field("receipt_path", &E::receipt_path),
                      field("notes", &E::notes)};
  }
  bool operator==(const ExpenseInput&) const = default;
};

}  // namespace tally::books
