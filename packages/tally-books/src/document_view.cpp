/*
 * Turns a document's JSON, as read back from the database, into a typed view, and never fails: a
 * member that is absent or of the wrong type becomes an empty optional, 0, an empty list or the
 * view's default. document_view drives the work, with line_view for the lines and tax_amounts for
 * the breakdown, and all of them read through the same few helpers. Kinds and statuses are kept
 * both as text and as an enum, so a word without an enum value is not lost. Nothing is calculated
 * here; balance and display status must already be in the JSON.
 */
#include "tally/books/document_view.hpp"

namespace tally::books {
namespace {

using nlohmann::json;

// The pointer leads into the record and is good only while the record lives unchanged. A record
// that is not an object has no members, so nested values can be passed in without a test of their
// type.
const json* member(const json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

std::optional<std::string> text(const json& record, std::string_view key) {
  const json* v = member(record, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// 0 for anything but a signed 64-bit integer; the reader keeps non-negative integers unsigned.
std::int64_t integer(const json& record, std::string_view key) {
  const json* v = member(record, key);
  if (v == nullptr) return 0;
  // Unsigned comes first because is_number_integer holds for those values too; above INT64_MAX the
  // result is 0, not a wrapped negative.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
  }
  return v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

const json& list(const json& record, std::string_view key) {
  // The fallback is static because a reference is returned: a local array would be gone before the
  // caller's loop ran.
  static const json empty = json::array();
  const json* v = member(record, key);
  return v != nullptr && v->is_array() ? *v : empty;
}

// Absent text and an unknown word both give nullopt; document_view keeps the text beside the enum
// where the two must be told apart.
template <class E>
std::optional<E> word(const std::optional<std::string>& text) {
  return text ? records::enum_from_text<E>(*text) : std::nullopt;
}

DocumentLineView line_view(const json& line) {
  DocumentLineView out;
  out.name = text(line, "name");
  out.description = text(line, "description");
  // Without a text here the default of DocumentLineView stands; a quantity stored as a JSON number
  // is passed over too.
  if (auto q = text(line, "quantity")) out.quantity = std::move(*q);
  out.unit = text(line, "unit");
  if (auto p = text(line, "unit_price")) out.unit_price = std::move(*p);
  out.discount_kind = word<core::DiscountKind>(text(line, "discount_kind"));
  out.discount_value = text(line, "discount_value");
  // Ids that are not texts are skipped, so the list can be shorter than the stored one.
  for (const json& id : list(line, "tax_ids"))
    if (id.is_string()) out.tax_ids.push_back(id.get<std::string>());
  out.amount = integer(line, "amount");
  return out;
}

}  // namespace

// An entry without a name is kept with an empty one, so its amount still appears. Its rate stays
// optional.
std::vector<TaxAmountView> tax_amounts(const json& breakdown) {
  std::vector<TaxAmountView> out;
  if (!breakdown.is_array()) return out;
  for (const json& entry : breakdown)
    out.push_back(TaxAmountView{.name = text(entry, "name").value_or(""),
                                .rate = text(entry, "rate"),
                                .amount = integer(entry, "amount")});
  return out;
}

DocumentView document_view(const json& document) {
  DocumentView view;
  view.kind_text = text(document, "kind");
  view.kind = word<DocumentKind>(view.kind_text);
  view.status_text = text(document, "status");
  view.status = word<DocumentStatus>(view.status_text);
  view.display_status_text = text(document, "display_status");
  view.display_status = word<DisplayStatus>(view.display_status_text);

  if (const json* customer = member(document, "customer_id"); customer != nullptr && customer->is_number_integer())
    view.customer_id = customer->get<std::int64_t>();
  view.language = text(document, "language");
  view.theme = text(document, "theme");
  view.currency = text(document, "currency");
  view.number = text(document, "number");
  view.issue_date = text(document, "issue_date");
  view.due_date = text(document, "due_date");
  view.valid_until = text(document, "valid_until");
  view.reference = text(document, "reference");
  view.notes = text(document, "notes");
  view.terms = text(document, "terms");
  view.footer = text(document, "footer");
  // credit_for is a nested record, of which the number alone is taken; text gives nullopt if it is
  // null or no object.
  if (const json* credit_for = member(document, "credit_for")) view.credit_for_number = text(*credit_for, "number");

  view.price_mode = word<PriceMode>(text(document, "price_mode"));
  view.discount_kind = word<core::DiscountKind>(text(document, "discount_kind"));
  view.discount_value = text(document, "discount_value");
  // The flags count as set only for the integer 1; a JSON true reads as 0 and so as not set.
  view.reverse_charge = integer(document, "reverse_charge") == 1;
  view.tax_exempt = integer(document, "tax_exempt") == 1;

  view.subtotal = integer(document, "subtotal");
  view.discount_total = integer(document, "discount_total");
  view.total = integer(document, "total");
  view.paid_total = integer(document, "paid_total");
  view.credited_total = integer(document, "credited_total");
  view.balance = integer(document, "balance");

  // The customer is copied, so the view does not depend on the document afterwards.
  if (const json* customer = member(document, "customer"); customer != nullptr && customer->is_object())
    view.customer = *customer;
  for (const json& line : list(document, "lines")) view.lines.push_back(line_view(line));
  for (const json& tax : list(document, "taxes_json")) {
    auto id = text(tax, "id");
    auto name = text(tax, "name");
    // A tax lacking its id or name is dropped, unlike a breakdown entry; one lacking its rate is
    // taken as "0".
    if (!id || !name) continue;
    view.taxes.push_back(
        DocumentTaxView{.id = std::move(*id), .name = std::move(*name), .rate = text(tax, "rate").value_or("0")});
  }
  if (const json* breakdown = member(document, "breakdown_json")) view.breakdown = tax_amounts(*breakdown);
  return view;
}

}  // namespace tally::books
