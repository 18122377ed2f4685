// A discount of a kind and a value: on a document line or on a whole document.
#pragma once

#include "tally/core/decimal.hpp"

namespace tally::core {

enum class DiscountKind {
  percent,  // the value is a percentage of the base
  amount,   // the value is a fixed amount in major units of the currency
};

struct Discount {
  DiscountKind kind = DiscountKind::percent;
  Decimal value;
};

}  // namespace tally::core
