// TaxInput: one tax rate of a business, the `input` of save_tax.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tally/records/records.hpp"

namespace tally::books {

using records::field;

struct TaxInput {
  std::string name;
  std::string rate;  // percent as decimal text; read as an exact decimal where it is used
  bool compound = false;
  bool is_default = false;

  static constexpr std::string_view record_name = "TaxInput";
  static constexpr auto fields() {
    return std::tuple{field("name", &TaxInput::name), field("rate", &TaxInput::rate),
                      field("compound", &TaxInput::compound), field("is_default", &TaxInput::is_default)};
  }
  bool operator==(const TaxInput&) const = default;
};

}  // namespace tally::books
