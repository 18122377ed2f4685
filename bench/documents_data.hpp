// The benchmark data set of the documents: one business with 200 customers, three tax rates and
// 100,000 invoices of 5 to 20 lines each over four years, most of them paid in full or in part,
// and 20,000 expenses over the same years in the eight starting categories.
// It is written once into a data folder and reused by later runs (delete the folder to rebuild);
// a folder written before the expenses existed gets them added.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "bench_host.hpp"
#include "tally/app/app.hpp"
#include "tally/books/businesses.hpp"
#include "tally/books/documents.hpp"
#include "tally/core/calc.hpp"
#include "tally/core/date.hpp"
#include "tally/store/query.hpp"
#include "tally/store/transaction.hpp"

namespace tally::bench {

// Generates the data set once in a shared folder and hands out throwaway copies of it with an app
// opened on each. open_bench_app first calls ensure_bench_data, which counts the rows and runs
// fill and fill_expenses for whichever part is absent, then copies the database file and opens the
// copy. Both point setup_app at their folder through the TALLYVANE_DATA_DIR environment variable,
// which is shared by the whole process, so their order matters and they must not overlap. These
// counts also decide whether an existing folder is accepted; the progress message and the default
// folder name spell the sizes out separately.
inline constexpr std::int64_t invoice_count = 100'000;
inline constexpr std::int64_t customer_count = 200;
inline constexpr std::int64_t expense_count = 20'000;

// $TALLYVANE_BENCH_DIR, else a fixed folder under the system's temporary folder.
inline std::filesystem::path bench_data_dir() {
  if (const char* dir = std::getenv("TALLYVANE_BENCH_DIR")) return dir;
  return std::filesystem::temp_directory_path() / "tallyvane-bench-documents-100k";
}

namespace detail {

inline std::expected<void, store::DbError> fill(store::Connection& conn) {
  // The fixed seed makes a rebuild with the same toolchain give the same data. An added or moved
  // pick() call changes the values drawn after it.
  std::mt19937_64 rng(42);
  auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };

  if (auto r = store::execute(conn, "INSERT INTO businesses (id, name) VALUES (1, 'Bench Ltd')", {}); !r)
    return std::unexpected(r.error());
  const char* taxes[][2] = {{"VAT", "20"}, {"Reduced", "7.5"}, {"Zero", "0"}};
  for (auto& [name, rate] : taxes) {
    // The ids are left to the database, but the calculation below and the stored tax_ids count on
    // 1, 2 and 3 in this order.
    if (auto r = store::execute(conn, "INSERT INTO tax_rates (business_id, name, rate) VALUES (1, ?1, ?2)", {name, rate}); !r)
      return std::unexpected(r.error());
  }
  // Ids are set explicitly, so that pick(1, customer_count) further down always finds a customer.
  for (std::int64_t c = 1; c <= customer_count; ++c) {
    if (auto r = store::execute(conn,
                             "INSERT INTO customers (id, business_id, name, company, email) VALUES (?1, 1, ?2, ?3, ?4)",
                             {c, "Customer " + std::to_string(c), "Company " + std::to_string(c),
                              "c" + std::to_string(c) + "@example.com"});
        !r)
      return std::unexpected(r.error());
  }

  // Must agree with the tax_rates rows above: the calculation and the tax snapshot use this list,
  // not the table.
  const std::vector<core::CalcTaxRate> rates{{"1", "VAT", *core::Decimal::parse("20"), false},
                                             {"2", "Reduced", *core::Decimal::parse("7.5"), false},
                                             {"3", "Zero", *core::Decimal::parse("0"), false}};
  const auto first_day = *core::CivilDate::parse("2022-01-01");
  for (std::int64_t n = 1; n <= invoice_count; ++n) {
    // Integer division spreads the invoices over days 0 to 1460, rising with the id: 1 to 68 fall
    // on 2022-01-01, 69 on the next day, and 100,000 on 2025-12-31.
    const auto issue = *first_day.add_days(n * 1460 / invoice_count);
    const auto due = *issue.add_days(30);
    core::CalcInput calc{.currency = "USD", .tax_rates = rates};
    std::vector<std::tuple<std::string, std::string, std::string>> lines;
    const auto line_count = pick(5, 20);
    for (std::int64_t l = 0; l < line_count; ++l) {
      const std::string quantity = std::to_string(pick(1, 10));
      // Cents start at 10 because to_string does not pad: 5 cents after 3 would read 3.5, which is
      // 3.50.
      const std::string price = std::to_string(pick(1, 500)) + "." + std::to_string(pick(10, 99));
      const std::string tax = std::to_string(pick(1, 3));
      calc.lines.push_back({{tax}, *core::Decimal::parse(quantity), *core::Decimal::parse(price), std::nullopt});
      lines.emplace_back(quantity, price, tax);
    }
    // The totals come from the program's own calculation, so the rows inserted directly below
    // carry amounts that agree with their lines.
    auto result = core::calculate_document(calc);
    if (!result) return std::unexpected(store::DbError::message("calculation failed"));

    const std::int64_t customer = pick(1, customer_count);
    char number[16];
    std::snprintf(number, sizeof number, "INV-%06lld", static_cast<long long>(n));
    // Status is 'sent' for paid invoices too; a payment shows only in the payments table and in
    // paid_total.
    if (auto r = store::execute(conn,
                             "INSERT INTO documents (id, business_id, kind, number, status, customer_id, issue_date, "
                             "due_date, currency, taxes_json, breakdown_json, subtotal, tax_total, total, sent_at) "
                             "VALUES (?1, 1, 'invoice', ?2, 'sent', ?3, ?4, ?5, 'USD', ?6, ?7, ?8, ?9, ?10, datetime('now'))",
                             {n, number, customer, issue.to_string(), due.to_string(), books::taxes_snapshot_json(rates),
                              books::tax_breakdown_json(result->tax_breakdown), result->subtotal, result->tax_total,
                              result->total});
        !r)
      return std::unexpected(r.error());
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const auto& [quantity, price, tax] = lines[l];
      // Amounts are paired with the kept texts by index, so both vectors must be filled in the
      // same order.
      const auto& amounts = result->lines[l];
      if (auto r = store::execute(conn,
                               "INSERT INTO document_lines (document_id, position, name, quantity, unit_price, tax_ids, "
                               "amount, tax_total, total) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                               {n, static_cast<std::int64_t>(l), "Item " + std::to_string(l), quantity, price,
                                "[\"" + tax + "\"]", amounts.amount, amounts.tax_total, amounts.total});
          !r)
        return std::unexpected(r.error());
    }
    // Four in five are paid: most in full, some in part.
    if (pick(1, 5) != 1) {
      // Overall about a fifth of the invoices stay unpaid, a fifth are half paid and three fifths
      // paid in full. Halving drops the remainder: 1001 gives 500.
      const std::int64_t amount = pick(1, 4) == 1 ? result->total / 2 : result->total;
      if (amount > 0) {
        // Payment comes 0 to 40 days after issue, so some fall after the 30-day due date.
        if (auto r = store::execute(conn,
                                 "INSERT INTO payments (business_id, document_id, date, amount, method) "
                                 "VALUES (1, ?1, ?2, ?3, 'bank_transfer')",
                                 {n, issue.add_days(pick(0, 40))->to_string(), amount});
            !r)
          return std::unexpected(r.error());
        // An invoice gets at most one payment here, so paid_total is simply its amount.
        if (auto r = store::execute(conn, "UPDATE documents SET paid_total=?2 WHERE id=?1", {n, amount}); !r)
          return std::unexpected(r.error());
      }
    }
  }
  // The numbers above were written without the sequence; starting it at 100,001 keeps newly saved
  // invoices from reusing them.
  if (auto r = store::execute(conn, "INSERT INTO number_sequences (business_id, kind, next_value) VALUES (1, 'invoice', ?1)",
                           {invoice_count + 1});
      !r)
    return std::unexpected(r.error());
  return {};
}

inline std::expected<void, store::DbError> fill_expenses(store::Connection& conn) {
  // A separate generator, so the expenses come out the same whether they are written after the
  // invoices or added alone to an older folder.
  std::mt19937_64 rng(7);
  auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
  for (std::string_view name : books::default_expense_categories) {
    if (auto r = store::execute(conn, "INSERT INTO expense_categories (business_id, name) VALUES (1, ?1)", {name}); !r)
      return std::unexpected(r.error());
  }
  const auto first_day = *core::CivilDate::parse("2022-01-01");
  const char* vendors[] = {"Rail Co", "Cloud Host", "Paper & Co", "Ad Agency", "Power Ltd"};
  const char* methods[] = {"card", "bank_transfer", "cash"};
  for (std::int64_t n = 1; n <= expense_count; ++n) {
    const std::int64_t amount = pick(100, 200'000);
    // One in ten has no category; one in twenty is in euros.
    const std::int64_t category = pick(0, 9);
    // Category 0 becomes NULL, 1 to 8 map to themselves and 9 wraps round to 1, which therefore
    // gets a double share. The picks inside the braces run from left to right, as the language
    // guarantees for a braced list, so their order is fixed.
    if (auto r = store::execute(
            conn,
            "INSERT INTO expenses (business_id, date, category_id, vendor, description, amount, tax_amount, currency, "
            "payment_method) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            {first_day.add_days(n * 1460 / expense_count)->to_string(),
             category == 0 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(1 + (category - 1) % 8),
             vendors[pick(0, 4)], "Expense " + std::to_string(n), amount, amount / 6,
             pick(1, 20) == 1 ? "EUR" : "USD", methods[pick(0, 2)]});
        !r)
      return std::unexpected(r.error());
  }
  return {};
}

}  // namespace detail

// Makes sure the data set exists in bench_data_dir(), generating it when it does not.
inline std::expected<void, std::string> ensure_bench_data(app::Host& host) {
  const auto dir = bench_data_dir();
  setenv("TALLYVANE_DATA_DIR", dir.c_str(), 1);
  // Opening the app also prepares the tables: the fills only insert.
  auto made = app::setup_app(host, {.scheduler = false, .warm_page_cache = false});
  if (!made) return std::unexpected(made.error());
  auto& database = *(*made)->state().db;
  auto conn = database.lock();
  auto have = store::query_json_rows_no_params(
      *conn, "SELECT (SELECT COUNT(*) FROM documents) AS documents, (SELECT COUNT(*) FROM expenses) AS expenses");
  if (!have) return std::unexpected(have.error().text());
  const auto documents = (*have)[0]["documents"].get<std::int64_t>();
  const auto expenses = (*have)[0]["expenses"].get<std::int64_t>();
  if (documents == invoice_count && expenses == expense_count) return {};
  // Each part must be absent or complete. 100,000 documents with no expenses passes and gets the
  // expenses; 100,001 documents is refused rather than topped up.
  if ((documents != 0 && documents != invoice_count) || (expenses != 0 && expenses != expense_count))
    return std::unexpected("the folder " + dir.string() + " holds other data; remove it");
  std::fprintf(stderr, "generating %s%s in %s ...\n", documents ? "" : "100,000 invoices and ",
               expenses ? "" : "20,000 expenses", dir.c_str());
  // One transaction covers both parts, so a failure does not leave a partial count that the check
  // above would refuse next time.
  auto done = store::with_transaction(*conn, [&]() -> std::expected<void, store::DbError> {
    if (documents == 0)
      if (auto r = detail::fill(*conn); !r) return r;
    if (expenses == 0) return detail::fill_expenses(*conn);
    return {};
  });
  if (!done) return std::unexpected("could not generate the data set: " + done.error().text());
  return {};
}

// A working copy of the data set in a fresh folder, so that what a benchmark writes never
// reaches the next run; the back end opened on it. The folder is removed with the value.
struct BenchApp {
  std::filesystem::path dir;
  std::unique_ptr<app::App> app;
  ~BenchApp() {
    // Members are destroyed only after this body, so the app must be closed by hand before its
    // folder goes.
    app.reset();
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do; a folder that cannot be removed is left behind.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Without the page cache's warm-up after start-up unless asked: it would run into the timed
// calls and the floors' statement traces.
inline std::expected<std::unique_ptr<BenchApp>, std::string> open_bench_app(app::Host& host, bool warm_page_cache = false) {
  // The app opened in there is gone by the time it returns, so the copy below is taken after that
  // app has closed the database.
  if (auto ready = ensure_bench_data(host); !ready) return std::unexpected(ready.error());
  // Owns the work folder from here on: each early return below destroys it and so removes the
  // folder.
  auto out = std::make_unique<BenchApp>();
  std::random_device rd;
  out->dir = std::filesystem::temp_directory_path() / ("tallyvane-bench-work-" + std::to_string(rd()));
  std::filesystem::create_directories(out->dir);
  std::error_code ec;
  std::filesystem::copy_file(bench_data_dir() / "tallyvane.db", out->dir / "tallyvane.db", ec);
  if (ec) return std::unexpected("could not copy the data set: " + ec.message());
  // ensure_bench_data left the variable on the shared folder. Without this line setup_app would
  // open the data set itself, and a benchmark's writes would reach later runs.
  setenv("TALLYVANE_DATA_DIR", out->dir.c_str(), 1);
  auto made = app::setup_app(host, {.scheduler = false, .warm_page_cache = warm_page_cache});
  if (!made) return std::unexpected(made.error());
  out->app = std::move(*made);
  return out;
}

}  // namespace tally::bench
