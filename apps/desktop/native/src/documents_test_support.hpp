// A back end on a real database file with a fixed "today", one business with customers and tax
// rates, and short ways to call the document commands through dispatch_command.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tally/books/today.hpp"
#include "tally/core/date.hpp"
#include "tally/store/query.hpp"
#include "test_support.hpp"

namespace tally::app::testing {

// For date literals known to parse: the result of parse is dereferenced directly, so the text has
// to be a valid date.
inline core::CivilDate day(const char* text) { return *core::CivilDate::parse(text); }

// Googletest builds a new fixture object for each test, so the ids below are filled again by SetUp
// every time. insert, rows and one talk SQL straight to the database, while save, get, set_status
// and pay go through ok and so run the real commands. A test can thus act through a command and
// check the stored rows behind it.
class DocumentsTest : public ::testing::Test {
protected:
  static constexpr const char* today_text = "2025-06-15";

  // Declared before t, so the date is already fixed while the app is constructed and stays fixed
  // until it has been destroyed.
  books::ScopedToday fixed_today{day(today_text)};
  TestApp t;
  std::int64_t biz = 0;
  std::int64_t other_biz = 0;
  std::int64_t alice = 0;  // no payment terms of her own
  std::int64_t bob = 0;    // 14 days
  std::int64_t vat = 0;    // 20 %
  std::int64_t reduced = 0;  // 7.5 %

  // The businesses come first because the customers and tax rates bind biz as ?1. Nothing is
  // attached to other_biz.
  void SetUp() override {
    biz = insert("INSERT INTO businesses (name) VALUES ('Acme')", {});
    other_biz = insert("INSERT INTO businesses (name) VALUES ('Other')", {});
    alice = insert("INSERT INTO customers (business_id, name, company, language) VALUES (?1, 'Alice', 'Alpha Ltd', 'fr')",
                   {biz});
    bob = insert("INSERT INTO customers (business_id, name, payment_terms_days) VALUES (?1, 'Bob', 14)", {biz});
    vat = insert("INSERT INTO tax_rates (business_id, name, rate, is_default) VALUES (?1, 'VAT', '20', 1)", {biz});
    reduced = insert("INSERT INTO tax_rates (business_id, name, rate) VALUES (?1, 'Reduced', '7.5')", {biz});
  }

  // The connection stays locked until the return, so the row id read at the end belongs to this
  // insert. A failed insert marks the test as failed but does not stop it.
  std::int64_t insert(std::string_view sql, std::initializer_list<store::Param> params) {
    auto conn = t.app->state().db->lock();
    auto done = store::execute(*conn, sql, params);
    EXPECT_TRUE(done) << done.error().text();
    return conn->last_insert_rowid();
  }

  // A failed query marks the test and yields an empty array, so callers can iterate without
  // checking.
  nlohmann::json rows(std::string_view sql, std::initializer_list<store::Param> params = {}) {
    auto conn = t.app->state().db->lock();
    auto result = store::query_json_rows(*conn, sql, params);
    EXPECT_TRUE(result) << result.error().text();
    return result ? *result : nlohmann::json::array();
  }
  // Returns the first row and ignores further ones, so the query needs an ORDER BY if several rows
  // can match. No row gives a JSON null and a test failure.
  nlohmann::json one(std::string_view sql, std::initializer_list<store::Param> params = {}) {
    auto all = rows(sql, params);
    EXPECT_FALSE(all.empty()) << sql;
    return all.empty() ? nlohmann::json() : all[0];
  }

  // Separates two failures: no reply at all gives null, while a reply that is not ok still hands
  // back its value. Callers that need an id therefore check the type first.
  nlohmann::json ok(std::string_view name, nlohmann::json args) {
    auto reply = t.call(name, std::move(args));
    EXPECT_TRUE(reply.has_value()) << name;
    if (!reply) return nullptr;
    EXPECT_TRUE(reply->ok) << name << ": " << reply->value.dump();
    return reply->value;
  }
  // An error that is a plain string comes back as it is; any other value comes back as its JSON
  // text, so tests can always compare strings.
  std::string fails(std::string_view name, nlohmann::json args) {
    auto reply = t.call(name, std::move(args));
    EXPECT_TRUE(reply.has_value()) << name;
    if (!reply) return "";
    EXPECT_FALSE(reply->ok) << name << " succeeded: " << reply->value.dump();
    return reply->value.is_string() ? reply->value.get<std::string>() : reply->value.dump();
  }

  // One line of `quantity` × `price` with the given tax ids.
  static nlohmann::json line(const char* name, const char* quantity, const char* price,
                             std::vector<std::string> tax_ids = {}) {
    return {{"name", name}, {"quantity", quantity}, {"unit_price", price}, {"tax_ids", tax_ids}};
  }
  // An empty list is replaced by one line of 1 × 100.00. To send a document without lines, clear
  // "lines" on the returned object.
  nlohmann::json input(const char* kind, std::int64_t customer, nlohmann::json lines = nlohmann::json::array()) {
    if (lines.empty()) lines.push_back(line("Work", "1", "100.00"));
    return {{"kind", kind}, {"customer_id", customer}, {"issue_date", today_text}, {"currency", "USD"},
            {"lines", lines}};
  }
  std::int64_t save(nlohmann::json in, std::optional<std::int64_t> id = std::nullopt) {
    nlohmann::json args{{"business_id", biz}, {"input", std::move(in)}};
    // For a new document the "id" key is left out altogether instead of being sent as null.
    if (id) args["id"] = *id;
    auto reply = ok("save_document", std::move(args));
    return reply.is_number_integer() ? reply.get<std::int64_t>() : 0;
  }
  // Builds the same arguments as save, so the two differ only in the outcome they expect.
  std::string save_fails(nlohmann::json in, std::optional<std::int64_t> id = std::nullopt) {
    nlohmann::json args{{"business_id", biz}, {"input", std::move(in)}};
    if (id) args["id"] = *id;
    return fails("save_document", std::move(args));
  }
  nlohmann::json get(std::int64_t id) { return ok("get_document", {{"business_id", biz}, {"id", id}}); }
  void set_status(std::int64_t id, const char* status) {
    ok("set_document_status", {{"business_id", biz}, {"id", id}, {"status", status}});
  }
  std::int64_t pay(std::int64_t id, std::int64_t amount, const char* date = today_text) {
    auto reply = ok("add_payment", {{"business_id", biz}, {"document_id", id}, {"input", {{"date", date}, {"amount", amount}}}});
    return reply.is_number_integer() ? reply.get<std::int64_t>() : 0;
  }
  // A sent invoice of `total_major` (no tax) due on `due`.
  std::int64_t sent_invoice(const char* price, const char* due = nullptr) {
    auto in = input("invoice", alice, {line("Work", "1", price)});
    // The status travels in the save input, so no separate set_document_status call is made.
    in["status"] = "sent";
    if (due) in["due_date"] = due;
    return save(in);
  }
};

}  // namespace tally::app::testing
