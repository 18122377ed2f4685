// Display statuses of invoices, quotes and credit notes.
#include "tally/db/document_status.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tally::db {

namespace {

// A view into the row: the row is only written after the last read.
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

void derive_document_status(nlohmann::json& row, core::CivilDate today) {
  const std::string_view kind = text_or(row, "kind", "");
  const std::string_view status = text_or(row, "status", "draft");
  const std::int64_t total = int_or_zero(row, "total");
  const std::int64_t paid = int_or_zero(row, "paid_total");
  const std::int64_t credited = int_or_zero(row, "credited_total");

  std::string_view display;
  std::int64_t balance = 0;
  std::int64_t overdue_days = 0;

  if (kind == "invoice") {
    balance = sub_sat(sub_sat(total, paid), credited);
    const auto due = date_of(row, "due_date");
    if (status == "draft" || status == "void") {
      display = status;
    } else if (total < 1 || balance < 1) {
      display = "paid";
    } else if (due && *due < today) {
      display = "overdue";
      overdue_days = core::days_between(*due, today);
    } else if (add_sat(paid, credited) > 0) {
      display = "partial";
    } else {
      display = "sent";
    }
  } else if (kind == "quote") {
    const auto valid_until = date_of(row, "valid_until");
    if (status == "void" || status == "draft" || status == "accepted" || status == "declined" ||
        status == "converted") {
      display = status;
    } else if (valid_until && *valid_until < today) {
      display = "expired";
    } else {
      display = "sent";
    }
  } else {
    balance = sub_sat(total, credited);
    if (status == "void" || status == "draft") {
      display = status;
    } else if (total >= 1 && credited >= total) {
      display = "applied";
    } else if (credited > 0) {
      display = "partial";
    } else {
      display = "open";
    }
  }

  row["display_status"] = std::string(display);
  row["balance"] = balance;
  row["overdue_days"] = overdue_days;
}

}  // namespace tally::db
