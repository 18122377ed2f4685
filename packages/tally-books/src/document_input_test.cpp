// DocumentInput, LineDoc and Discount: reading, failure texts, and the stored template.
#include "tally/books/document_input.hpp"

#include <gtest/gtest.h>

namespace tally::books {

using records::to_compact_json;

namespace {

using nlohmann::json;

// Covers the two accepted shapes of a record, the defaults for members left out, and the
// difference between an absent value and an empty one.
TEST(DocumentInput, ReadsObjectAndArrayForms) {
  // The text of a default record is the yardstick: an empty object and an empty array must both
  // read as exactly that, which shows that no member is required.
  const std::string empty = document_input_to_json(DocumentInput{});
  EXPECT_EQ(document_input_to_json(deserialize_document_input(json::object()).value()), empty);
  EXPECT_EQ(document_input_to_json(deserialize_document_input(json::array()).value()), empty);

  // Positions follow the member order, kind first and customer_id second; a short array leaves the
  // rest at their defaults.
  const auto pair = deserialize_document_input(json::parse(R"(["invoice", 7])")).value();
  EXPECT_EQ(pair.kind, "invoice");
  EXPECT_EQ(pair.customer_id, 7);
  EXPECT_TRUE(pair.lines.empty());

  // One input mixes the less usual forms: unknown names ("Kind", "customer"), an enum written as a
  // map with a null value, explicit nulls, and lines as an empty object, a partial object and a
  // full array.
  const auto doc = deserialize_document_input(json::parse(R"({
      "Kind": "quote", "customer": 3, "customer_id": -5, "number": "", "status": null,
      "price_mode": {"inclusive": null}, "tax_rounding": null, "reverse_charge": true,
      "discount": {"kind": {"percent": null}, "value": "10"},
      "lines": [{}, {"name": "Design", "quantity": "2", "unit_price": "80"},
                [null, "Design", null, "2", "h", "80", null, ["1", "1", "9"]]]})"))
                       .value();
  EXPECT_EQ(doc.kind, "");  // "Kind" is not a member name
  // The unknown "customer" does not stand in for customer_id, and a negative id passes because the
  // reader checks types, not ranges.
  EXPECT_EQ(doc.customer_id, -5);
  EXPECT_EQ(doc.number, std::optional<std::string>(""));  // present and empty, not none
  EXPECT_EQ(doc.status, std::nullopt);
  EXPECT_EQ(doc.price_mode, PriceMode::inclusive);
  EXPECT_EQ(doc.tax_rounding, std::nullopt);
  EXPECT_TRUE(doc.reverse_charge);
  ASSERT_TRUE(doc.discount);
  EXPECT_EQ(doc.discount->kind, DiscountKind::percent);
  EXPECT_EQ(doc.discount->value.to_string(), "10");
  // Asserted rather than expected, because the checks below index into the lines and would run
  // past the end of a shorter list.
  ASSERT_EQ(doc.lines.size(), 3u);
  EXPECT_EQ(to_compact_json(doc.lines[0]), to_compact_json(LineDoc{}));
  EXPECT_EQ(doc.lines[1].name, "Design");
  EXPECT_EQ(doc.lines[1].unit, std::nullopt);
  EXPECT_TRUE(doc.lines[1].tax_ids.empty());
  // In the array form the fifth place is the unit; the nulls around it are the item id, the
  // description and the discount.
  EXPECT_EQ(doc.lines[2].unit, std::optional<std::string>("h"));
  // Order and repeats survive; the reader does not turn the ids into a set.
  EXPECT_EQ(doc.lines[2].tax_ids, (std::vector<std::string>{"1", "1", "9"}));

  // A repeated key keeps its last value.
  EXPECT_EQ(deserialize_document_input(json::parse(R"({"kind":"quote","kind":"invoice"})")).value().kind,
            "invoice");
  // A template column that did not parse reaches the reader as a string.
  EXPECT_EQ(deserialize_stored_document_input(json("{not json")).error(),
            R"(invalid type: string "{not json", expected struct DocumentInput)");
}

// Runs a table of texts through the optional reader. Unlike a DocumentInput, a discount has two
// required members, so most of the rows pin the exact wording of a failure.
TEST(Discount, Reads) {
  // A row sets either an error or the expected kind and value. A row that should read must give a
  // value, since the loop compares against it.
  struct Case {
    const char* json_text;
    const char* error;  // nullptr when it reads
    DiscountKind kind = DiscountKind::percent;
    const char* value = nullptr;  // the decimal's text form
  };
  const auto P = DiscountKind::percent;
  const auto A = DiscountKind::amount;
  // The readable rows show that the written scale is kept ("2.50"), exponents are expanded ("1e2"
  // is 100) and a plus sign is dropped. Neither -5 nor 150 percent is refused, so range checks are
  // not the reader's task. An extra object member is ignored but an extra array element is an
  // error, and ["fixed"] fails on its first element before its length is noticed.
  const Case cases[] = {
      {R"({"kind":"amount","value":"5.50"})", nullptr, A, "5.50"},
      {R"(["amount","3"])", nullptr, A, "3"},
      {R"(["percent","5"])", nullptr, P, "5"},
      {R"({"kind":{"percent":null},"value":"10"})", nullptr, P, "10"},
      {R"({"kind":"percent","value":"1e2"})", nullptr, P, "100"},
      {R"({"kind":"percent","value":"1.5E-3"})", nullptr, P, "0.0015"},
      {R"({"kind":"percent","value":"2.50"})", nullptr, P, "2.50"},
      {R"({"kind":"percent","value":"+4"})", nullptr, P, "4"},
      {R"({"kind":"percent","value":"-5"})", nullptr, P, "-5"},
      {R"({"kind":"percent","value":"150","note":1})", nullptr, P, "150"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"percent"})", "missing field `value`"},
      {R"({"value":"5"})", "missing field `kind`"},
      // The present value is read before the missing kind is noticed.
      {R"({"value":"x"})", R"(invalid value: string "x", expected a Decimal type representing a fixed-point number)"},
      {R"([])", "invalid length 0, expected struct Discount with 2 elements"},
      {R"(["percent"])", "invalid length 1, expected struct Discount with 2 elements"},
      {R"(["fixed"])", "unknown variant `fixed`, expected `percent` or `amount`"},
      {R"(["percent","5",1])", "invalid length 3, expected fewer elements in array"},
      {R"({"kind":"fixed","value":"5"})", "unknown variant `fixed`, expected `percent` or `amount`"},
      {R"({"kind":null,"value":"5"})", "invalid type: null, expected string or map"},
      {R"({"kind":["percent"],"value":"5"})", "invalid type: sequence, expected string or map"},
      {R"({"kind":"percent","value":5})",
       "invalid type: integer `5`, expected a Decimal type representing a fixed-point number"},
      {R"({"kind":"percent","value":0.5})",
       "invalid type: floating point `0.5`, expected a Decimal type representing a fixed-point number"},
      {R"({"kind":"percent","value":null})",
       "invalid type: null, expected a Decimal type representing a fixed-point number"},
      {R"({"kind":"percent","value":""})",
       R"(invalid value: string "", expected a Decimal type representing a fixed-point number)"},
      {R"({"kind":"percent","value":" 5"})",
       R"(invalid value: string " 5", expected a Decimal type representing a fixed-point number)"},
      {R"({"kind":"percent","value":"5 %"})",
       R"(invalid value: string "5 %", expected a Decimal type representing a fixed-point number)"},
      {R"({"kind":"percent","value":"1,5"})",
       R"(invalid value: string "1,5", expected a Decimal type representing a fixed-point number)"},
      {R"({"kind":"percent","value":"1e-30"})",
       R"(invalid value: string "1e-30", expected a Decimal type representing a fixed-point number)"},
      {R"({"kind":"percent","value":"1e40"})",
       R"(invalid value: string "1e40", expected a Decimal type representing a fixed-point number)"},
      {R"({"kind":"percent","value":"1e"})",
       R"(invalid value: string "1e", expected a Decimal type representing a fixed-point number)"},
      {R"("x")", R"(invalid type: string "x", expected struct Discount)"},
      {"true", "invalid type: boolean `true`, expected struct Discount"},
  };
  for (const auto& c : cases) {
    const auto r = deserialize_discount(json::parse(c.json_text));
    if (c.error) {
      // The row's JSON is printed with each failure, as the loop's line number alone would not
      // tell which row it was.
      ASSERT_FALSE(r) << c.json_text;
      EXPECT_EQ(r.error(), c.error) << c.json_text;
    } else {
      ASSERT_TRUE(r) << c.json_text << ": " << r.error();
      // A successful read can still hold no discount, so this second layer is checked before the
      // double dereference below.
      ASSERT_TRUE(r->has_value()) << c.json_text;
      EXPECT_EQ((*r)->kind, c.kind) << c.json_text;
      // Compared as text because the scale matters: 2.5 and 2.50 are equal as numbers but not
      // here.
      EXPECT_EQ((*r)->value.to_string(), c.value) << c.json_text;
    }
  }
  // Null means "none" only where the type is optional; the bare kind on the next line has no such
  // value and reports an error.
  EXPECT_EQ(deserialize_discount(json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(deserialize_discount_kind(json(nullptr)).error(), "invalid type: null, expected string or map");
  EXPECT_EQ(deserialize_price_mode(json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(deserialize_tax_rounding(json("per_document")).value(), TaxRounding::per_document);
}

// Writes a default and a filled record, and reads the filled one back. The values are chosen to be
// easily lost on the way: empty texts, zero ids, trailing zeros, escapes and repeated ids.
TEST(DocumentInput, StoredTemplateRoundTrip) {
  DocumentInput in;
  // Pins the names, the order and the nulls of the stored form, so a renamed or moved member shows
  // up here.
  EXPECT_EQ(document_input_to_json(in),
            R"({"kind":"","customer_id":0,"number":null,"status":null,"issue_date":"","due_date":null,)"
            R"("valid_until":null,"reference":null,"currency":"","price_mode":null,"tax_rounding":null,)"
            R"("tax_exempt":false,"reverse_charge":false,"discount":null,"notes":null,"terms":null,"footer":null,)"
            R"("theme":null,"language":null,"credit_for_id":null,"recurring_profile_id":null,"lines":[]})");

  in.kind = "invoice";
  // The smallest 64-bit value, written as a subtraction because 9223372036854775808 does not fit
  // the signed type before the minus is applied.
  in.customer_id = -9223372036854775807 - 1;
  // Empty but present, while status is left unset; the end of the test checks that the two come
  // back different.
  in.number = "";
  in.issue_date = "2025-01-15";
  in.due_date = "2025-02-14";
  in.reference = "PO/42 \"urgent\"\\";
  in.currency = "EUR";
  in.price_mode = PriceMode::inclusive;
  in.tax_rounding = TaxRounding::per_document;
  in.reverse_charge = true;
  in.discount = Discount{DiscountKind::amount, core::Decimal::parse("5.50").value()};
  in.notes = "Danke schön — ünïcödé €\nline two\ttab\x01\x1f";
  in.terms = "";
  in.language = "de";
  // Zero is a present value here and must not be written as null.
  in.credit_for_id = 0;
  in.recurring_profile_id = 12;
  LineDoc design;
  design.name = "Design";
  design.quantity = "2";
  design.unit = "h";
  design.unit_price = "80.00";
  design.tax_ids = {"1"};
  LineDoc hosting;
  hosting.item_id = 3;
  hosting.name = "Hosting";
  hosting.description = "";
  // Quantity is plain text in the record, so the spaces are kept; a discount's value is a decimal
  // and " 5" is refused there.
  hosting.quantity = " 1.50 ";
  hosting.unit_price = "19.99";
  hosting.discount = Discount{DiscountKind::percent, core::Decimal::parse("12.50").value()};
  hosting.tax_ids = {"1", "1", "9"};
  in.lines = {design, hosting};

  const std::string text = document_input_to_json(in);
  EXPECT_NE(text.find(R"("lines":[{"item_id":null,"name":"Design","description":null,"quantity":"2","unit":"h",)"
                      R"("unit_price":"80.00","discount":null,"tax_ids":["1"]})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("discount":{"kind":"percent","value":"12.50"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("reference":"PO/42 \"urgent\"\\")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("notes":"Danke schön — ünïcödé €\nline two\ttab\u0001\u001f")"), std::string::npos) << text;

  const auto back = deserialize_stored_document_input(json::parse(text));
  ASSERT_TRUE(back) << back.error();
  // The text holds every member, decimal scales included, so equal texts mean equal records.
  EXPECT_EQ(document_input_to_json(*back), text);
  // Checked by name as well: the scale 5.50 would be lost if the value passed through a floating
  // point number.
  EXPECT_EQ(back->discount->value.to_string(), "5.50");
  EXPECT_EQ(back->lines[1].discount->value.to_string(), "12.50");
  EXPECT_EQ(back->number, std::optional<std::string>(""));
  EXPECT_EQ(back->status, std::nullopt);
}

}  // namespace
}  // namespace tally::books
