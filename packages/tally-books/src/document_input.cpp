// Readers and the template writer of DocumentInput and its member types.
#include "tally/books/document_input.hpp"

namespace tally::books {

using records::Kind;
using records::Read;
using records::read_record;
using records::to_compact_json;

// Accepts an object by member name or an array by position, as in ["invoice", 7]. A failure comes
// back as text in the result.
[[nodiscard]] Read<DocumentInput> deserialize_document_input(const nlohmann::json& value) {
  return read_record<DocumentInput>(value);
}

// Reads by the same rules; a stored text that was not JSON arrives as a string and fails as an
// invalid type.
[[nodiscard]] Read<DocumentInput> deserialize_stored_document_input(nlohmann::json value) {
  return read_record<DocumentInput>(value);
}

// Null reads as no discount here, whereas a bare DiscountKind refuses null.
[[nodiscard]] Read<std::optional<Discount>> deserialize_discount(const nlohmann::json& value) {
  return Kind<std::optional<Discount>>::read(value);
}

[[nodiscard]] Read<DiscountKind> deserialize_discount_kind(const nlohmann::json& value) { return Kind<DiscountKind>::read(value); }

[[nodiscard]] Read<std::optional<PriceMode>> deserialize_price_mode(const nlohmann::json& value) {
  return Kind<std::optional<PriceMode>>::read(value);
}

[[nodiscard]] Read<std::optional<TaxRounding>> deserialize_tax_rounding(const nlohmann::json& value) {
  return Kind<std::optional<TaxRounding>>::read(value);
}


// Absent members are written as null, so the text always names every member.
std::string document_input_to_json(const DocumentInput& input) { return to_compact_json(input); }

}  // namespace tally::books
