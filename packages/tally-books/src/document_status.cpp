// Display statuses of invoices, quotes and credit notes.
#include "tally/books/document_status.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tally::books {


namespace {

std::string_view text_or(const nlohmann::json& row, const char* key, std::string_view fallback) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : fallback;
}

// An integer member; a float, text or null counts as 0.
std::int64_t int_or_zero(const nlohmann::json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

std::optional<core::CivilDate> date_of(const nlohmann::json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return core::CivilDate::parse(it->get_ref<const std::string&>());
}

// Saturating: cached totals are written by the program, but a row from elsewhere must not wrap.
std::int64_t sub_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
  return r;
}
std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b < 0 ? INT64_MIN : INT64_MAX;
  return r;
}

}  // namespace

DerivedStatus derive_status(const DocumentFigures& f, core::CivilDate today) {
  const std::string_view status = f.status;
  DerivedStatus out;
  if (f.kind == "invoice") {
    out.balance = sub_sat(sub_sat(f.total, f.paid_total), f.credited_total);
    if (status == "draft") {
      out.display_status = "draft";
    } else if (status == "void") {
      out.display_status = "void";
    } else if (f.total < 1 || out.balance < 1) {
      out.display_status = "paid";
    } else if (f.due_date && *f.due_date < today) {
      out.display_status = "overdue";
      out.overdue_days = core::days_between(*f.due_date, today);
    } else if (add_sat(f.paid_total, f.credited_total) > 0) {
      out.display_status = "partial";
    } else {
      out.display_status = "sent";
    }
  } else if (f.kind == "quote") {
    // A stored status shown as it is is one of these words, so the answer never points into
    // the row.
    static constexpr std::string_view kept[] = {"void", "draft", "accepted", "declined", "converted"};
    for (std::string_view word : kept) {
      if (status == word) {
        out.display_status = word;
        return out;
      }
    }
    out.display_status = f.valid_until && *f.valid_until < today ? "expired" : "sent";
  } else {
    out.balance = sub_sat(f.total, f.credited_total);
    if (status == "void") {
      out.display_status = "void";
    } else if (status == "draft") {
      out.display_status = "draft";
    } else if (f.total >= 1 && f.credited_total >= f.total) {
      out.display_status = "applied";
    } else if (f.credited_total > 0) {
      out.display_status = "partial";
    } else {
      out.display_status = "open";
    }
  }
  return out;
}

DocumentFigures document_figures(const nlohmann::json& row) {
  return {.kind = text_or(row, "kind", ""),
          .status = text_or(row, "status", "draft"),
          .total = int_or_zero(row, "total"),
          .paid_total = int_or_zero(row, "paid_total"),
          .credited_total = int_or_zero(row, "credited_total"),
          .due_date = date_of(row, "due_date"),
          .valid_until = date_of(row, "valid_until")};
}

void derive_document_status(nlohmann::json& row, core::CivilDate today) {
  // Derived before the first write: the figures' views point into the row.
  const DerivedStatus derived = derive_status(document_figures(row), today);
  row["display_status"] = std::string(derived.display_status);
  row["balance"] = derived.balance;
  row["overdue_days"] = derived.overdue_days;
}

}  // namespace tally::books
