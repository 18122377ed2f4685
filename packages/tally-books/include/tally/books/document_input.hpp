// DocumentInput: the editable content of one invoice, quote or credit note, with its lines
// (LineDoc), discounts (Discount) and pricing options (PriceMode, TaxRounding). It is the `input`
// of calc_document and save_document, and the stored template of a recurring profile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/core/decimal.hpp"
#include "tally/core/discount.hpp"
#include "tally/records/records.hpp"

namespace tally::books {

using records::Read;
using records::required;
using records::field;

// The discount types are the calculation's own, so a line goes to the calculation unconverted.
using core::Discount;
using core::DiscountKind;

enum class PriceMode { exclusive, inclusive };
enum class TaxRounding { per_line, per_document };

// The kinds of document, and the statuses one is stored with. DocumentInput carries both as
// texts, so that an unknown one is refused by the save's own checks (in their order) rather than
// by the reader; the code past those checks works with these.
enum class DocumentKind { invoice, quote, credit_note };
enum class DocumentStatus { draft, sent, void_, accepted, declined, converted };

}  // namespace tally::books

// The engine's readers of the enumerations above and of the calculation's discount.
namespace tally::records {

template <>
struct EnumTraits<core::DiscountKind> {
  static constexpr std::array<std::string_view, 2> names{"percent", "amount"};
};
template <>
struct EnumTraits<books::PriceMode> {
  static constexpr std::array<std::string_view, 2> names{"exclusive", "inclusive"};
};
template <>
struct EnumTraits<books::TaxRounding> {
  static constexpr std::array<std::string_view, 2> names{"per_line", "per_document"};
};
template <>
struct EnumTraits<books::DocumentKind> {
  static constexpr std::array<std::string_view, 3> names{"invoice", "quote", "credit_note"};
};
template <>
struct EnumTraits<books::DocumentStatus> {
  static constexpr std::array<std::string_view, 6> names{"draft", "sent", "void", "accepted", "declined", "converted"};
};

// The one record whose members are both required. Its value keeps the scale written (5.50 stays
// "5.50" when the template is written back).
template <>
struct RecordTraits<core::Discount> {
  static constexpr std::string_view name = "Discount";
  static constexpr auto fields() {
    return std::tuple{field("kind", &core::Discount::kind, required), field("value", &core::Discount::value, required)};
  }
};

}  // namespace tally::records

namespace tally::books {

struct LineDoc {
  std::optional<std::int64_t> item_id;  // the catalogue item the line was taken from
  std::string name;
  std::optional<std::string> description;
  std::string quantity;  // decimal text as typed; read as a number by the documents service
  std::optional<std::string> unit;
  std::string unit_price;  // decimal text in major units
  std::optional<Discount> discount;
  std::vector<std::string> tax_ids;  // tax-rate ids as decimal text, in the order chosen

  static constexpr std::string_view record_name = "LineDoc";
  static constexpr auto fields() {
    return std::tuple{field("item_id", &LineDoc::item_id),       field("name", &LineDoc::name),
                      field("description", &LineDoc::description), field("quantity", &LineDoc::quantity),
                      field("unit", &LineDoc::unit),             field("unit_price", &LineDoc::unit_price),
                      field("discount", &LineDoc::discount),     field("tax_ids", &LineDoc::tax_ids)};
  }
};

struct DocumentInput {
  std::string kind;  // a DocumentKind's text; checked by the documents service
  std::int64_t customer_id = 0;
  std::optional<std::string> number;
  std::optional<std::string> status;
  std::string issue_date;
  std::optional<std::string> due_date;
  std::optional<std::string> valid_until;
  std::optional<std::string> reference;
  std::string currency;
  std::optional<PriceMode> price_mode;        // none: the business's setting applies
  std::optional<TaxRounding> tax_rounding;    // none: the business's setting applies
  bool tax_exempt = false;
  bool reverse_charge = false;
  std::optional<Discount> discount;
  std::optional<std::string> notes;
  std::optional<std::string> terms;
  std::optional<std::string> footer;
  std::optional<std::string> theme;
  std::optional<std::string> language;
  std::optional<std::int64_t> credit_for_id;
  std::optional<std::int64_t> recurring_profile_id;
  std::vector<LineDoc> lines;

  static constexpr std::string_view record_name = "DocumentInput";
  static constexpr auto fields() {
    using D = DocumentInput;
    return std::tuple{field("kind", &D::kind),
                      field("customer_id", &D::customer_id),
                      field("number", &D::number),
                      field("status", &D::status),
                      field("issue_date", &D::issue_date),
                      field("due_date", &D::due_date),
                      field("valid_until", &D::valid_until),
                      field("reference", &D::reference),
                      field("currency", &D::currency),
                      field("price_mode", &D::price_mode),
                      field("tax_rounding", &D::tax_rounding),
                      field("tax_exempt", &D::tax_exempt),
                      field("reverse_charge", &D::reverse_charge),
                      field("discount", &D::discount),
                      field("notes", &D::notes),
                      field("terms", &D::terms),
                      field("footer", &D::footer),
                      field("theme", &D::theme),
                      field("language", &D::language),
                      field("credit_for_id", &D::credit_for_id),
                      field("recurring_profile_id", &D::recurring_profile_id),
                      field("lines", &D::lines)};
  }
};

// Readers of a JSON value; the error is the reason text without the command wrapping.
[[nodiscard]] Read<DocumentInput> deserialize_document_input(const nlohmann::json& value);
// The same rules for the parsed `template` column of a recurring profile; takes the value over.
[[nodiscard]] Read<DocumentInput> deserialize_stored_document_input(nlohmann::json value);
[[nodiscard]] Read<std::optional<Discount>> deserialize_discount(const nlohmann::json& value);  // null: none
[[nodiscard]] Read<DiscountKind> deserialize_discount_kind(const nlohmann::json& value);         // null refused
[[nodiscard]] Read<std::optional<PriceMode>> deserialize_price_mode(const nlohmann::json& value);      // null: none
[[nodiscard]] Read<std::optional<TaxRounding>> deserialize_tax_rounding(const nlohmann::json& value);  // null: none

// The stored-template text: one compact JSON object, the 22 members in declaration order, every
// member present (lines and discounts likewise). Reading it back gives an equal record, decimal
// scales and none-versus-empty texts included. Two records are equal, scales included, exactly
// when their texts are.
std::string document_input_to_json(const DocumentInput& input);

}  // namespace tally::books
