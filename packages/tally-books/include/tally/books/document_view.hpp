// A typed view of one document read model (load_document's object): what pdf, mail and
// statements read of a document, named once here so that a renamed member fails to compile
// where it is used instead of silently reading as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/books/document_input.hpp"
#include "tally/books/document_status.hpp"

namespace tally::books {

// One line of the document. Decimal figures stay the texts stored, so that they print with the
// scale they were written with.
struct DocumentLineView {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string quantity = "1";
  std::optional<std::string> unit;
  std::string unit_price = "0";
  std::optional<core::DiscountKind> discount_kind;  // absent for a word that is neither
  std::optional<std::string> discount_value;
  std::vector<std::string> tax_ids;        // in stored order
  std::int64_t amount = 0;                 // minor units
};

// A tax rate the lines use, from the document's tax snapshot; entries lacking an id or a name are
// left out.
struct DocumentTaxView {
  std::string id;
  std::string name;
  std::string rate = "0";
};

// One entry of the tax breakdown.
struct TaxAmountView {
  std::string name;
  std::optional<std::string> rate;
  std::int64_t amount = 0;  // minor units
};

// Each text member keeps its stored text beside the enum, so that a word this build does not know
// is carried through unchanged (an unknown kind still names its template and title). A text is
// absent when the member is absent or not a string, and otherwise as stored (untrimmed). Money is
// in minor units, 0 when absent or not a 64-bit integer.
struct DocumentView {
  std::optional<DocumentKind> kind;
  std::optional<std::string> kind_text;
  std::optional<DocumentStatus> status;
  std::optional<std::string> status_text;
  std::optional<DisplayStatus> display_status;
  std::optional<std::string> display_status_text;

  std::optional<std::int64_t> customer_id;
  std::optional<std::string> language;
  std::optional<std::string> theme;  // the document's own design, over the business's
  std::optional<std::string> currency;
  std::optional<std::string> number;
  std::optional<std::string> issue_date;
  std::optional<std::string> due_date;
  std::optional<std::string> valid_until;
  std::optional<std::string> reference;
  std::optional<std::string> notes;
  std::optional<std::string> terms;
  std::optional<std::string> footer;
  std::optional<std::string> credit_for_number;  // the credited invoice's number

  std::optional<PriceMode> price_mode;
  std::optional<core::DiscountKind> discount_kind;
  std::optional<std::string> discount_value;
  bool reverse_charge = false;
  bool tax_exempt = false;

  std::int64_t subtotal = 0;
  std::int64_t discount_total = 0;
  std::int64_t total = 0;
  std::int64_t paid_total = 0;
  std::int64_t credited_total = 0;
  std::int64_t balance = 0;  // derived on the read: what is still due

  nlohmann::json customer;  // the customer object as read (an object, or null)
  std::vector<DocumentLineView> lines;
  std::vector<DocumentTaxView> taxes;
  std::vector<TaxAmountView> breakdown;
};

// The view of a document read model. Lenient: a member that is absent or of another JSON type
// takes the default above; nothing fails.
DocumentView document_view(const nlohmann::json& document);

// The entries of a tax breakdown list (anything else reads as none).
std::vector<TaxAmountView> tax_amounts(const nlohmann::json& breakdown);

}  // namespace tally::books
