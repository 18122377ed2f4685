// Business rows: creation with starting data, reads, profile updates, archiving, logo path.
#include "tally/books/businesses.hpp"

#include <string>
#include <vector>

#include "tally/books/settings.hpp"
#include "tally/books/tax_presets.hpp"
#include "tally/books/typed_limits.hpp"
#include "tally/core/locale.hpp"
#include "tally/core/text.hpp"
#include "tally/store/query.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using namespace tally::store;
namespace {

// Checks business inputs, turns them into rows and keeps the active-business setting in step when
// a business is created. Overloads taking a Connection work under a lock their caller holds; those
// taking a Db lock first and then pass the connection on. Creation runs inside with_transaction
// because it writes to several tables: the business, its tax rates, its expense categories and the
// activity log. Each step returns a DbError on failure, and the functions stop at the first one.
[[nodiscard]] std::expected<std::string, DbError> extra_ids_text(const BusinessInput& input) {
  try {
    // dump() throws when a string is not valid UTF-8, and the catch turns that into a DbError, so
    // callers handle one kind of failure. An empty list is stored as the text "[]".
    return nlohmann::json(input.extra_ids).dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(DbError::data(e.what()));
  }
}

// Reports only the first problem, so the order of the checks decides which message the user sees:
// name, day counts, then text lengths. It touches no data and can run before the lock is taken.
[[nodiscard]] std::expected<void, DbError> check_input(const BusinessInput& input) {
  // Tested after trimming, because the trimmed name is what gets stored: a name of spaces only is
  // refused.
  if (core::trim(input.name).empty()) return std::unexpected(DbError::message(std::string(business_name_required)));
  // An absent count passes. With max_days at 3650, both 0 and 3650 are accepted, while -1 and 3651
  // are refused.
  if (auto e = outside_range(input.payment_terms_days, 0, max_days, "Payment terms", "days")) return std::unexpected(*e);
  if (auto e = outside_range(input.quote_validity_days, 0, max_days, "Quote validity", "days")) return std::unexpected(*e);
  // Entries without a third value get the limit max_line_text, 200 characters after trimming.
  // Characters are code points, so 200 accented letters pass even though they take more bytes. The
  // list only views the strings of input, which outlives the call.
  if (auto e = first_too_long({{"Business name", input.name},
                               {"Legal name", input.legal_name},
                               {"Email", input.email},
                               {"Phone", input.phone},
                               {"Website", input.website},
                               {"Address line 1", input.address_line1},
                               {"Address line 2", input.address_line2},
                               {"City", input.city},
                               {"Region", input.region},
                               {"Postal code", input.postal_code},
                               {"Country", input.country},
                               {"Tax ID label", input.tax_id_label, max_label_text},
                               {"Tax ID", input.tax_id},
                               {"Payment details", input.payment_details, max_long_text},
                               {"Default notes", input.default_notes, max_long_text},
                               {"Default terms", input.default_terms, max_long_text},
                               {"Default footer", input.default_footer, max_footer_text}}))
    return std::unexpected(*e);
  return {};
}

}  // namespace

[[nodiscard]] std::expected<nlohmann::json, DbError> load_business(Connection& conn, std::int64_t id) {
  return query_one_json_by_id(conn, "SELECT * FROM businesses WHERE id = ?1", id);
}

[[nodiscard]] std::expected<nlohmann::json, DbError> load_business(Db& db, std::int64_t id) {
  // conn must live until the return, as it holds the lock that the Connection overload relies on.
  auto conn = db.lock();
  return load_business(*conn, id);
}

[[nodiscard]] std::expected<nlohmann::json, DbError> list_active_businesses(Connection& conn) {
  // A null archived_at is what makes a business active. create_business and archive_business both
  // base their decisions on the size of this result.
  return query_json_rows_no_params(conn, "SELECT * FROM businesses WHERE archived_at IS NULL ORDER BY id");
}

[[nodiscard]] std::expected<nlohmann::json, DbError> list_active_businesses(Db& db) {
  auto conn = db.lock();
  return list_active_businesses(*conn);
}

// Writes the business and its starting rows and returns the new id. It opens no transaction
// itself, so the caller must run it inside one; otherwise a failure halfway leaves a business
// without its rates or categories.
[[nodiscard]] std::expected<std::int64_t, DbError> insert_business(Connection& conn, const BusinessInput& input,
                                                     bool apply_preset) {
  // Needed here although the Db overload checks too, because create_business comes straight to
  // this function after testing only the name.
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  // The country is matched as received: " GB" finds no preset even though it is stored as "GB".
  const TaxPreset* preset = input.country ? find_tax_preset(*input.country) : nullptr;

  std::optional<std::string> date_format = core::trim_to_optional(input.date_format);
  // A blank format counts as missing and is replaced by the one that belongs to the locale of the
  // input.
  if (!date_format) date_format = std::string(core::find_locale(input.locale).date_format);

  std::optional<std::string> tax_id_label = core::trim_to_optional(input.tax_id_label);
  // The typed label wins over the preset's. With neither, the column is stored as null.
  if (!tax_id_label && preset) tax_id_label = std::string(preset->tax_id_label);

  std::optional<std::string> price_mode = core::trim_to_optional(input.price_mode);
  // Takes the preset's mode even when apply_preset is false; that flag governs only the tax rates.
  if (!price_mode) price_mode = std::string(preset ? preset->price_mode : "exclusive");

  auto extra_ids = extra_ids_text(input);
  if (!extra_ids) return std::unexpected(extra_ids.error());

  // Values are bound by position, so a new column needs its name, its placeholder and its value at
  // the same place in all three lists. Missing day counts become 30, but a typed 0 is kept. The
  // currency is stored in upper case, "eur" as "EUR".
  auto inserted = execute(
      conn,
      "INSERT INTO businesses (name, legal_name, email, phone, website, address_line1, address_line2, city, "
      "region, postal_code, country, tax_id_label, tax_id, extra_ids, currency, locale, date_format, "
      "payment_terms_days, quote_validity_days, price_mode, tax_rounding, logo_path, payment_details, "
      "default_notes, default_terms, default_footer) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26)",
      {std::string(core::trim(input.name)), core::trim_to_optional(input.legal_name), core::trim_to_optional(input.email),
       core::trim_to_optional(input.phone), core::trim_to_optional(input.website), core::trim_to_optional(input.address_line1),
       core::trim_to_optional(input.address_line2), core::trim_to_optional(input.city), core::trim_to_optional(input.region),
       core::trim_to_optional(input.postal_code), core::trim_to_optional(input.country), tax_id_label, core::trim_to_optional(input.tax_id),
       *extra_ids, core::ascii_upper(input.currency), input.locale, date_format, input.payment_terms_days.value_or(30),
       input.quote_validity_days.value_or(30), price_mode, core::trim_to_optional(input.tax_rounding).value_or("per_line"),
       core::trim_to_optional(input.logo_path), core::trim_to_optional(input.payment_details), core::trim_to_optional(input.default_notes),
       core::trim_to_optional(input.default_terms), core::trim_to_optional(input.default_footer)});
  if (!inserted) return std::unexpected(inserted.error());
  // Must be read before the next insert, since every tax rate or category added below changes the
  // last row id.
  const std::int64_t id = conn.last_insert_rowid();

  if (apply_preset && preset) {
    // Serves both as the position and as the test for the default. For GB the 20 rate gets sort 0
    // and the default flag, and the 5 and 0 rates get sort 1 and 2 without it.
    std::int64_t sort = 0;
    for (const PresetTax& tax : preset->taxes) {
      auto added = execute(conn,
                           "INSERT INTO tax_rates (business_id, name, rate, compound, is_default, sort) "
                           "VALUES (?1,?2,?3,?4,?5,?6)",
                           {id, tax.name, tax.rate, tax.compound ? 1 : 0, sort == 0 ? 1 : 0, sort});
      if (!added) return std::unexpected(added.error());
      ++sort;
    }
  }
  // Added with or without a preset, as they do not depend on the country.
  for (std::string_view category : default_expense_categories) {
    auto added = execute(conn, "INSERT INTO expense_categories (business_id, name) VALUES (?1, ?2)", {id, category});
    if (!added) return std::unexpected(added.error());
  }
  // The detail keeps the name exactly as the user typed it.
  if (auto logged = log_activity(conn, id, "business", id, "created", input.name); !logged)
    return std::unexpected(logged.error());
  return id;
}

[[nodiscard]] std::expected<std::int64_t, DbError> insert_business(Db& db, const BusinessInput& input, bool apply_preset) {
  // Refuses bad input before waiting for the lock.
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  auto conn = db.lock();
  return with_transaction(*conn, [&] { return insert_business(*conn, input, apply_preset); });
}

// Replaces the profile of one business. An absent or blank legal_name clears its column, whereas
// an absent payment_terms_days is bound as null and COALESCE keeps the old number; a 0 is a value
// and is stored. Unlike creation, it does not fill a missing tax label from a preset. The id is
// bound first as ?1, so each column's number is one higher than in the insert.
[[nodiscard]] std::expected<void, DbError> update_business(Db& db, std::int64_t id, const BusinessInput& input) {
  if (auto ok = check_input(input); !ok) return std::unexpected(ok.error());
  auto extra_ids = extra_ids_text(input);
  if (!extra_ids) return std::unexpected(extra_ids.error());
  auto conn = db.lock();
  // The settings screens send the whole stored row back, so every member replaces its column;
  // only the formats and day counts keep their stored values when left out.
  auto changed = execute(
      *conn,
      "UPDATE businesses SET name=?2, legal_name=?3, email=?4, phone=?5, website=?6, address_line1=?7, "
      "address_line2=?8, city=?9, region=?10, postal_code=?11, country=?12, tax_id_label=?13, tax_id=?14, "
      "extra_ids=?15, currency=?16, locale=?17, date_format=COALESCE(?18, date_format), "
      "payment_terms_days=COALESCE(?19, payment_terms_days), quote_validity_days=COALESCE(?20, quote_validity_days), "
      "price_mode=COALESCE(?21, price_mode), tax_rounding=COALESCE(?22, tax_rounding), logo_path=?23, "
      "payment_details=?24, default_notes=?25, default_terms=?26, default_footer=?27 WHERE id=?1",
      {id, std::string(core::trim(input.name)), core::trim_to_optional(input.legal_name), core::trim_to_optional(input.email),
       core::trim_to_optional(input.phone), core::trim_to_optional(input.website), core::trim_to_optional(input.address_line1),
       core::trim_to_optional(input.address_line2), core::trim_to_optional(input.city), core::trim_to_optional(input.region),
       core::trim_to_optional(input.postal_code), core::trim_to_optional(input.country), core::trim_to_optional(input.tax_id_label),
       core::trim_to_optional(input.tax_id), *extra_ids, core::ascii_upper(input.currency), input.locale,
       core::trim_to_optional(input.date_format), input.payment_terms_days, input.quote_validity_days,
       core::trim_to_optional(input.price_mode), core::trim_to_optional(input.tax_rounding), core::trim_to_optional(input.logo_path),
       core::trim_to_optional(input.payment_details), core::trim_to_optional(input.default_notes), core::trim_to_optional(input.default_terms),
       core::trim_to_optional(input.default_footer)});
  if (!changed) return std::unexpected(changed.error());
  // An id without a row used to succeed silently; the page would believe a save that went nowhere.
  if (*changed == 0) return std::unexpected(DbError::not_found());
  return {};
}

// Returns the number of rows changed, not an id; 0 means that no such business exists. The rule
// that one business must stay active is kept by archive_business, not here.
[[nodiscard]] std::expected<std::int64_t, DbError> set_business_archived(Connection& conn, std::int64_t id) {
  return execute_with_id(conn, "UPDATE businesses SET archived_at=datetime('now') WHERE id=?1", id);
}

[[nodiscard]] std::expected<std::int64_t, DbError> set_business_archived(Db& db, std::int64_t id) {
  auto conn = db.lock();
  return set_business_archived(*conn, id);
}

[[nodiscard]] std::expected<std::int64_t, DbError> create_business(Db& db, const BusinessInput& input, bool apply_preset) {
  // Settles the commonest refusal before the lock is taken; insert_business runs the remaining
  // checks.
  if (core::trim(input.name).empty()) return std::unexpected(DbError::message(std::string(business_name_required)));
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<std::int64_t, DbError> {
    // Read before the insert, because afterwards the list would contain the new business and could
    // not show that there was none.
    auto active = list_active_businesses(*conn);
    if (!active) return std::unexpected(active.error());
    auto id = insert_business(*conn, input, apply_preset);
    if (!id) return id;
    // With another business active and the setting present, the setting is left alone, so adding a
    // second business does not switch the user over to it.
    auto current = get_setting(*conn, app_settings_id, "active_business_id");
    if (!current) return std::unexpected(current.error());
    // The first active business becomes the active one even when the setting still names an
    // archived business.
    if (!*current || active->empty()) {
      if (auto set = upsert_setting(*conn, app_settings_id, "active_business_id", *id); !set)
        return std::unexpected(set.error());
    }
    return id;
  });
}

[[nodiscard]] std::expected<void, DbError> archive_business(Db& db, std::int64_t id) {
  // Held from the count to the update, so two calls through this Db cannot both count two active
  // businesses and archive one each.
  auto conn = db.lock();
  auto active = list_active_businesses(*conn);
  if (!active) return std::unexpected(active.error());
  // Tested before the id is looked at: with a single active business, the call is refused with
  // this message whatever id is given.
  if (active->size() < 2) return std::unexpected(DbError::message("You can't archive your only business"));
  auto changed = set_business_archived(*conn, id);
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return std::unexpected(DbError::not_found());
  return {};
}

[[nodiscard]] std::expected<void, DbError> set_business_logo_path(Db& db, std::int64_t id, std::optional<std::string_view> path) {
  auto conn = db.lock();
  // An absent path is bound as null, which removes the stored logo path.
  auto changed = execute(*conn, "UPDATE businesses SET logo_path=?2 WHERE id=?1", {id, path});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace tally::books
