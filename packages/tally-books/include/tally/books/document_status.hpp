// The display status of a document, derived on every read from its stored status, its money and
// the calendar; never stored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/books/document_input.hpp"
#include "tally/core/date.hpp"
#include "tally/records/records.hpp"

namespace tally::books {

// The statuses a read shows (derive_status's words).
enum class DisplayStatus {
  draft, sent, partial, paid, overdue, void_, accepted, declined, converted, expired, open, applied
};

// What the derivation reads of a document, with the defaults of a missing or mistyped value:
// no kind (the credit-note rules), status "draft", amounts 0, dates absent. A kind or status word
// this build does not know reads as none: an unknown kind takes the credit-note rules, and an
// unknown status is shown as any status other than draft and void is.
struct DocumentFigures {
  std::optional<DocumentKind> kind;
  std::optional<DocumentStatus> status = DocumentStatus::draft;
  std::int64_t total = 0;
  std::int64_t paid_total = 0;
  std::int64_t credited_total = 0;
  std::optional<core::CivilDate> due_date;
  std::optional<core::CivilDate> valid_until;
};

struct DerivedStatus {
  DisplayStatus display_status = DisplayStatus::draft;
  std::int64_t balance = 0;
  std::int64_t overdue_days = 0;
};

// The one derivation: the status to show, the balance and the overdue days. `today` is the
// local date.
DerivedStatus derive_status(const DocumentFigures& figures, core::CivilDate today);

// The kind and the stored status of a document row object; none when the member is absent, not
// a text, or a word this build does not know.
std::optional<DocumentKind> kind_of(const nlohmann::json& row);
std::optional<DocumentStatus> status_of(const nlohmann::json& row);

// The figures of a document row object: `kind`, `status`, `total`, `paid_total`,
// `credited_total`, `due_date` and `valid_until`.
DocumentFigures document_figures(const nlohmann::json& row);

// Sets `display_status`, `balance` and `overdue_days` on a document row object (replacing keys
// of those names), from derive_status over its figures.
void derive_document_status(nlohmann::json& row, core::CivilDate today);

}  // namespace tally::books

namespace tally::records {

template <>
struct EnumTraits<books::DisplayStatus> {
  static constexpr std::array<std::string_view, 12> names{"draft",    "sent",     "partial",   "paid",
                                                          "overdue",  "void",     "accepted",  "declined",
                                                          "converted", "expired", "open",      "applied"};
};

}  // namespace tally::records
