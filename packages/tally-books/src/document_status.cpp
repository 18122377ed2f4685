// Display statuses of invoices, quotes and credit notes.
#include "tally/books/document_status.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tally::books {

namespace {

// A text member; absent when missing or not a string.
std::optional<std::string_view> text(const nlohmann::json& row, const char* key) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  // The view points into the row's own string, so it must not outlive the row or a change to that
  // member.
  return std::string_view(it->get_ref<const std::string&>());
}

// An integer member; a float, text or null counts as 0.
std::int64_t int_or_zero(const nlohmann::json& row, const char* key) {
  // On a row that is not an object, find gives end(), so such a row reads as 0 as well.
  auto it = row.find(key);
  if (it == row.end()) return 0;
  // is_number_integer is true for unsigned values too, so these are handled first. One above
  // INT64_MAX, such as 9223372036854775808, counts as 0 instead of turning negative.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// A text that is no calendar day, such as "2025-02-30", is absent just like a missing date, so it
// can make no invoice overdue and no quote expired.
std::optional<core::CivilDate> date_of(const nlohmann::json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return core::CivilDate::parse(it->get_ref<const std::string&>());
}

// Saturating: cached totals are written by the program, but a row from elsewhere must not wrap.
std::int64_t sub_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // A subtraction overflows only when the signs differ, so the sign of b tells the direction:
  // INT64_MAX - (-1) stays at INT64_MAX.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
  return r;
}
std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // Here both signs are equal on overflow, so a negative b means the sum ran past the bottom.
  if (__builtin_add_overflow(a, b, &r)) return b < 0 ? INT64_MIN : INT64_MAX;
  return r;
}

}  // namespace

// The order of the tests decides the status: draft and void come before anything drawn from money
// or dates. A quote sets no balance and keeps the default of DerivedStatus.
DerivedStatus derive_status(const DocumentFigures& f, core::CivilDate today) {
  using enum DisplayStatus;
  const std::optional<DocumentStatus> status = f.status;
  DerivedStatus out;
  if (f.kind == DocumentKind::invoice) {
    // A total of 100 with 40 paid and 10 credited leaves 50; with 150 paid it is -50, so an
    // overpayment shows as a negative balance.
    out.balance = sub_sat(sub_sat(f.total, f.paid_total), f.credited_total);
    if (status == DocumentStatus::draft) {
      out.display_status = draft;
    } else if (status == DocumentStatus::void_) {
      out.display_status = void_;
    } else if (f.total < 1 || out.balance < 1) {
      // This comes before the due date test, so a settled invoice is not overdue however old it
      // is. A sent invoice over 0 counts as paid at once.
      out.display_status = paid;
    } else if (f.due_date && *f.due_date < today) {
      // The due day itself is still in time: an invoice due 2025-06-15 becomes overdue on the
      // 16th, with 1 day.
      out.display_status = overdue;
      out.overdue_days = core::days_between(*f.due_date, today);
    } else if (add_sat(f.paid_total, f.credited_total) > 0) {
      // Reached only when the invoice is not overdue, so a late invoice that is partly paid shows
      // as overdue. Credits count here as payments do.
      out.display_status = partial;
    } else {
      out.display_status = sent;
    }
  } else if (f.kind == DocumentKind::quote) {
    // These stored statuses are shown as they are; a sent quote (or an unknown status) is shown
    // by its validity.
    switch (status.value_or(DocumentStatus::sent)) {
      case DocumentStatus::void_: out.display_status = void_; break;
      case DocumentStatus::draft: out.display_status = draft; break;
      case DocumentStatus::accepted: out.display_status = accepted; break;
      case DocumentStatus::declined: out.display_status = declined; break;
      case DocumentStatus::converted: out.display_status = converted; break;
      // A quote still holds on its valid_until day and expires the day after; without that date it
      // stays sent.
      case DocumentStatus::sent: out.display_status = f.valid_until && *f.valid_until < today ? expired : sent; break;
    }
  } else {
    // Credit notes come here, and so does a row whose kind is absent or unknown. paid_total plays
    // no part: what has been used of a note is its credited_total.
    out.balance = sub_sat(f.total, f.credited_total);
    if (status == DocumentStatus::void_) {
      out.display_status = void_;
    } else if (status == DocumentStatus::draft) {
      out.display_status = draft;
    } else if (f.total >= 1 && f.credited_total >= f.total) {
      // The test for a total of at least 1 keeps a note over 0 open, since 0 >= 0 would otherwise
      // call it applied.
      out.display_status = applied;
    } else if (f.credited_total > 0) {
      out.display_status = partial;
    } else {
      out.display_status = open;
    }
  }
  return out;
}

std::optional<DocumentKind> kind_of(const nlohmann::json& row) {
  const auto kind = text(row, "kind");
  return kind ? records::enum_from_text<DocumentKind>(*kind) : std::nullopt;
}

std::optional<DocumentStatus> status_of(const nlohmann::json& row) {
  const auto status = text(row, "status");
  return status ? records::enum_from_text<DocumentStatus>(*status) : std::nullopt;
}

DocumentFigures document_figures(const nlohmann::json& row) {
  // A missing or mistyped status reads as draft; a text this build does not know, as none.
  return {.kind = kind_of(row),
          .status = text(row, "status") ? status_of(row) : DocumentStatus::draft,
          .total = int_or_zero(row, "total"),
          .paid_total = int_or_zero(row, "paid_total"),
          .credited_total = int_or_zero(row, "credited_total"),
          .due_date = date_of(row, "due_date"),
          .valid_until = date_of(row, "valid_until")};
}

// Existing values under these three keys are overwritten. The row must be an object or null,
// because operator[] with a key throws on other JSON types.
void derive_document_status(nlohmann::json& row, core::CivilDate today) {
  const DerivedStatus derived = derive_status(document_figures(row), today);
  row["display_status"] = std::string(records::enum_text(derived.display_status));
  row["balance"] = derived.balance;
  row["overdue_days"] = derived.overdue_days;
}

}  // namespace tally::books
