// PaymentInput: one payment received against an invoice, the `input` of add_payment and
// update_payment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tally/records/records.hpp"

namespace tally::books {

using records::field;

struct PaymentInput {
  std::string date;                      // "YYYY-MM-DD", checked by the payment commands
  std::int64_t amount = 0;               // minor units of the invoice's currency
  std::optional<std::string> method;     // a payment method code, or an empty text for none
  std::optional<std::string> reference;  // the payer's reference
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "PaymentInput";
  static constexpr auto fields() {
    return std::tuple{field("date", &PaymentInput::date), field("amount", &PaymentInput::amount),
                      field("method", &PaymentInput::method), field("reference", &PaymentInput::reference),
                      field("notes", &PaymentInput::notes)};
  }
  bool operator==(const PaymentInput&) const = default;
};

}  // namespace tally::books
