// The list reads (list_documents, get_customer, list_customers, list_payments) are statements
// shaped for the indexes the schema has. Here they answer, byte for byte, what the plain
// statements that say what each list holds would answer, over a generated business with every
// kind, status and date near today; and they reach one customer's rows through that customer's
// index, never by walking the business.
#include <algorithm>
#include <random>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "documents_test_support.hpp"
#include "tally/books/document_status.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using testing::DocumentsTest;

// The document list as its filter says: every matching document, newest first; then the derived
// status, the status filter and the limit, in that order.
constexpr const char* plain_documents_sql =
    "SELECT d.id, d.kind, d.number, d.status, d.customer_id, d.issue_date, d.due_date, d.valid_until, "
    "d.reference, d.currency, d.subtotal, d.tax_total, d.total, d.paid_total, d.credited_total, "
    "d.converted_to_id, d.converted_from_id, d.recurring_profile_id, d.sent_at, d.created_at, "
    "c.name AS customer_name, c.company AS customer_company, c.email AS customer_email "
    "FROM documents d JOIN customers c ON c.id = d.customer_id WHERE d.business_id = ?1 "
    "AND (?2 IS NULL OR d.kind = ?2) AND (?3 IS NULL OR d.customer_id = ?3) "
    "AND (d.number LIKE ?4 OR c.name LIKE ?4 OR IFNULL(c.company, '') LIKE ?4 OR IFNULL(d.reference, '') LIKE ?4) "
    "AND (?5 IS NULL OR d.issue_date >= ?5) AND (?6 IS NULL OR d.issue_date <= ?6) "
    "ORDER BY d.issue_date DESC, d.id DESC";

// The customer figures as correlated subqueries: the balance rule, the invoice count, the totals.
constexpr const char* balance_sql =
    "(SELECT COALESCE(SUM(CASE WHEN d.kind = 'invoice' THEN d.total - d.paid_total - d.credited_total ELSE 0 END), 0) "
    "FROM documents d WHERE d.customer_id = c.id AND d.status NOT IN ('draft', 'void'))";
constexpr const char* invoice_count_sql = "(SELECT COUNT(*) FROM documents d WHERE d.customer_id = c.id AND d.kind = 'invoice')";
constexpr const char* total_invoiced_sql =
    "(SELECT COALESCE(SUM(d.total), 0) FROM documents d WHERE d.customer_id = c.id AND d.kind = 'invoice' "
    "AND d.status NOT IN ('draft', 'void'))";
constexpr const char* total_paid_sql =
    "(SELECT COALESCE(SUM(p.amount), 0) FROM payments p JOIN documents d ON d.id = p.document_id "
    "WHERE d.customer_id = c.id)";

constexpr const char* plain_payments_sql =
    "SELECT p.*, d.number AS invoice_number, d.currency AS currency, c.name AS customer_name, c.id AS customer_id "
    "FROM payments p JOIN documents d ON d.id = p.document_id JOIN customers c ON c.id = d.customer_id "
    "WHERE p.business_id = ?1 AND (?2 IS NULL OR p.date >= ?2) AND (?3 IS NULL OR p.date <= ?3) "
    "AND (?4 IS NULL OR c.id = ?4) ORDER BY p.date DESC, p.id DESC";

std::optional<std::string> text_member(const json& filter, const char* key) {
  if (!filter.contains(key) || !filter[key].is_string()) return std::nullopt;
  return filter[key].get<std::string>();
}
std::optional<std::string> trimmed(std::optional<std::string> text) {
  if (!text) return text;
  const auto first = text->find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  return text->substr(first, text->find_last_not_of(' ') - first + 1);
}

class ListQueries : public DocumentsTest {
protected:
  std::vector<std::int64_t> customers;  // of biz: names apart in any case, some archived, some with companies
  std::int64_t stranger = 0;            // a customer of the other business

  // Documents of every kind and stored status, dated around today with ties, totals paid in part,
  // in full and over, credit applied, dates that do not parse; payments dated around today.
  void SetUp() override {
    DocumentsTest::SetUp();
    customers = {alice, bob};
    const char* names[] = {"carol", "Dave", "Erin & Co", "frank", "Gwen", "Hal", "Ivy", "judy", "Ken", "Lou"};
    for (int i = 0; i < 10; ++i)
      customers.push_back(insert("INSERT INTO customers (business_id, name, company, email, phone, archived_at) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                 {biz, names[i],
                                  i == 3   ? store::Param("")
                                  : i == 6 ? store::Param(names[i])
                                  : i % 3  ? store::Param(std::string("Firm ") + char('A' + i))
                                           : nullptr,
                                  "c" + std::to_string(i) + "@example.test", i % 4 ? store::Param("555-0" + std::to_string(i)) : nullptr,
                                  i % 5 == 4 ? store::Param("2025-01-01 00:00:00") : nullptr}));
    stranger = insert("INSERT INTO customers (business_id, name) VALUES (?1, 'Stranger')", {other_biz});

    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* kinds[] = {"invoice", "invoice", "invoice", "quote", "credit_note"};
    const char* statuses[] = {"draft", "sent", "sent", "sent", "void", "accepted", "declined", "converted"};
    const char* dates[] = {"2025-06-13", "2025-06-14", "2025-06-15", "2025-06-16", "2025-05-30", "2025-02-30", "x"};
    for (int n = 0; n < 400; ++n) {
      const bool foreign = n % 50 == 49;
      const std::int64_t customer = foreign ? stranger : customers[static_cast<std::size_t>(pick(0, 11))];
      const std::int64_t total = pick(0, 8) == 0 ? 0 : pick(1, 500) * 100;
      const int share = pick(0, 4);  // nothing, part, all, more than all, credit
      const std::int64_t paid = share == 1 ? total / 3 : share == 2 ? total : share == 3 ? total + 100 : 0;
      const std::int64_t credited = share == 4 ? total / 2 : 0;
      const std::string issue = "2025-0" + std::to_string(pick(4, 6)) + "-" + std::to_string(10 + pick(0, 5));
      const auto doc = insert("INSERT INTO documents (business_id, kind, number, status, customer_id, issue_date, due_date, valid_until, "
             "reference, currency, total, paid_total, credited_total) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
             "?11, ?12, ?13)",
             {foreign ? other_biz : biz, kinds[pick(0, 4)], "D-" + std::to_string(1000 + n), statuses[pick(0, 7)], customer,
              issue, pick(0, 6) ? store::Param(dates[pick(0, 6)]) : nullptr, dates[pick(0, 6)],
              pick(0, 3) ? store::Param(nullptr) : store::Param("PO-" + std::to_string(n % 7)), n % 9 ? "USD" : "EUR",
              total, paid, credited});
      if (paid > 0)
        insert("INSERT INTO payments (business_id, document_id, date, amount, method) VALUES (?1, ?2, ?3, ?4, ?5)",
               {foreign ? other_biz : biz, doc, "2025-06-1" + std::to_string(pick(0, 9)), paid,
                pick(0, 1) ? store::Param("card") : nullptr});
    }
  }

  json plain_documents(const json& filter) {
    const auto search = trimmed(text_member(filter, "search")).value_or("");
    auto rows_ = rows(plain_documents_sql,
                      {biz, text_member(filter, "kind"),
                       filter.contains("customer_id") ? store::Param(filter["customer_id"].get<std::int64_t>()) : nullptr,
                       "%" + search + "%", trimmed(text_member(filter, "from")), trimmed(text_member(filter, "to"))});
    const std::string status = trimmed(text_member(filter, "status")).value_or("");
    const std::int64_t limit = filter.value("limit", std::int64_t{5000});
    json out = json::array();
    for (auto& row : rows_) {
      books::derive_document_status(row, testing::day(today_text));
      const auto shown = row["display_status"].get<std::string>();
      const bool kept = status.empty() || shown == status ||
                        (status == "unpaid" && (shown == "sent" || shown == "partial" || shown == "overdue"));
      if (!kept) continue;
      if (limit >= 0 && out.size() >= static_cast<std::size_t>(limit)) break;
      out.push_back(std::move(row));
    }
    return out;
  }

  json plain_customers(const std::string& search, bool archived) {
    const std::string sql = std::string("SELECT c.*, ") + balance_sql + " AS balance, " + invoice_count_sql +
                            " AS invoice_count FROM customers c WHERE c.business_id = ?1 AND "
                            "(CASE WHEN ?3 THEN c.archived_at IS NOT NULL ELSE c.archived_at IS NULL END) AND "
                            "(COALESCE(c.name,'') LIKE ?2 OR COALESCE(c.company,'') LIKE ?2 OR "
                            "COALESCE(c.email,'') LIKE ?2 OR COALESCE(c.phone,'') LIKE ?2) ORDER BY c.name COLLATE NOCASE";
    return rows(sql, {biz, "%" + search + "%", archived});
  }

  json plain_customer(std::int64_t id) {
    const std::string sql = std::string("SELECT c.*, ") + balance_sql + " AS balance, " + total_invoiced_sql +
                            " AS total_invoiced, " + total_paid_sql +
                            " AS total_paid FROM customers c WHERE c.id = ?1 AND c.business_id = ?2";
    json out = one(sql, {id, biz});
    out["documents"] = plain_documents({{"customer_id", id}});
    out["payments"] = rows(plain_payments_sql, {biz, nullptr, nullptr, id});
    return out;
  }

  // Every statement a command runs, with SQLite's plan for each, as one text per statement.
  std::vector<std::string> plans_of(std::string_view name, const json& args) {
    std::vector<std::string> texts;
    sqlite3* db = t.app->state().db->lock()->handle();
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, [](unsigned, void* out, void* stmt, void*) {
      if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
        static_cast<std::vector<std::string>*>(out)->push_back(sql);
        sqlite3_free(sql);
      }
      return 0;
    }, &texts);
    ok(name, args);
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    std::vector<std::string> plans;
    for (const auto& sql : texts) {
      std::string plan = sql + "\n";
      for (const auto& step : rows("EXPLAIN QUERY PLAN " + sql)) plan += step["detail"].get<std::string>() + "\n";
      plans.push_back(plan);
    }
    return plans;
  }
};

TEST_F(ListQueries, DocumentListsAnswerWhatThePlainStatementAnswers) {
  const json filters[] = {
      json::object(),
      {{"kind", "invoice"}},
      {{"kind", "quote"}, {"status", "expired"}},
      {{"kind", "credit_note"}, {"status", "partial"}},
      {{"status", "partial"}},  // invoices and credit notes alike
      {{"status", "unpaid"}, {"limit", 7}},
      {{"kind", "invoice"}, {"status", "overdue"}, {"limit", 5}},
      {{"kind", "invoice"}, {"status", " paid "}, {"search", "firm"}},
      {{"status", "draft"}, {"limit", 3}},
      {{"status", "converted"}, {"kind", "invoice"}},  // a status invoices never show
      {{"limit", 9}},
      {{"limit", -1}, {"from", "2025-05-11"}, {"to", "2025-06-12"}},
      {{"search", "po-3"}},
      {{"customer_id", customers[3]}},
      {{"customer_id", customers[3]}, {"kind", "invoice"}, {"status", "unpaid"}},
      {{"customer_id", customers[4]}, {"limit", 4}, {"from", "2025-05-12"}},
      {{"customer_id", customers[5]}, {"kind", ""}},
      {{"customer_id", stranger}},  // another business's customer
  };
  for (const auto& filter : filters) {
    const json list = ok("list_documents", {{"business_id", biz}, {"filter", filter}});
    EXPECT_EQ(list.dump(), plain_documents(filter).dump()) << filter.dump();
  }
}

// With more matching documents than the limit, the status filter still sees all of them: the
// newest `limit` overdue invoices, not the overdue ones among the newest `limit` documents.
TEST_F(ListQueries, StatusFilterSeesDocumentsBeyondTheLimit) {
  const json overdue = ok("list_documents", {{"business_id", biz}, {"filter", {{"kind", "invoice"}, {"status", "overdue"}, {"limit", -1}}}});
  const json newest = ok("list_documents", {{"business_id", biz}, {"filter", {{"kind", "invoice"}, {"limit", 5}}}});
  std::size_t overdue_among_newest = 0;
  for (const auto& row : newest) overdue_among_newest += row["display_status"] == "overdue";
  ASSERT_GT(overdue.size(), 10u);
  ASSERT_LT(overdue_among_newest, 5u);  // the fixture puts fewer overdue invoices among the newest five

  for (const json& kind : {json("invoice"), json(nullptr)}) {
    const json cut = ok("list_documents", {{"business_id", biz}, {"filter", {{"kind", kind}, {"status", "overdue"}, {"limit", 5}}}});
    ASSERT_EQ(cut.size(), 5u) << kind;
    for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i]["id"], overdue[i]["id"]) << kind;
  }
}

TEST_F(ListQueries, CustomerReadsAnswerWhatThePlainStatementsAnswer) {
  for (const std::int64_t id : {customers[0], customers[6], customers[11]}) {
    EXPECT_EQ(ok("get_customer", {{"business_id", biz}, {"id", id}}).dump(), plain_customer(id).dump()) << id;
  }
  // A search that lists a few customers reads their invoices through their index; the whole list
  // reads every invoice once. Both give the figures of the balance rule.
  struct Case { std::string search; bool archived; };
  const Case cases[] = {{"", false}, {"", true}, {"FIRM", false}, {"ivy", false}, {"555-03", false}, {"frank", true}, {"nobody", false}};
  for (const auto& [search, archived] : cases) {
    const json args{{"business_id", biz}, {"search", search}, {"archived", archived}};
    EXPECT_EQ(ok("list_customers", args).dump(), plain_customers(search, archived).dump()) << search << archived;
  }
}

TEST_F(ListQueries, PaymentListsAnswerWhatThePlainStatementAnswers) {
  struct Case { std::optional<std::string> from, to; std::optional<std::int64_t> customer; };
  const Case cases[] = {{}, {"2025-06-12", "2025-06-15", {}}, {"2025-06-15", {}, {}}, {{}, "2025-06-13", {}},
                        {"", {}, {}}, {{}, "", {}}, {{}, {}, customers[2]}, {"2025-06-14", "2025-06-19", customers[2]}};
  for (const auto& c : cases) {
    json args{{"business_id", biz}};
    if (c.from) args["from"] = *c.from;
    if (c.to) args["to"] = *c.to;
    if (c.customer) args["customer_id"] = *c.customer;
    EXPECT_EQ(ok("list_payments", args).dump(), rows(plain_payments_sql, {biz, c.from, c.to, c.customer}).dump())
        << args.dump();
  }
}

// A window of a list is a slice of the whole list's rows, with the whole list's length and sums;
// a window past the end is empty. The document list's footer sums leave out void and draft rows
// but name their currency in the order it first appears; `more` says the limit cut the list.
TEST_F(ListQueries, WindowsAreSlicesOfTheWholeListWithItsLengthAndSums) {
  struct Window { std::int64_t offset, count; };
  const Window windows[] = {{0, 10}, {7, 25}, {-3, 4}, {60, 1000}, {100000, 5}, {0, 0}, {2, -1}};
  const json filters[] = {
      {{"kind", "invoice"}},
      {{"kind", "invoice"}, {"limit", 20}},
      {{"kind", "credit_note"}, {"status", "partial"}},
      {{"kind", "invoice"}, {"search", "firm"}, {"limit", 1000}},
      {{"limit", 30}},  // every kind, merged
      {{"customer_id", customers[3]}},
      {{"kind", "invoice"}, {"limit", -1}},
  };
  for (const auto& filter : filters) {
    const json whole = ok("list_documents", {{"business_id", biz}, {"filter", filter}});
    json cut_filter = filter;
    cut_filter["limit"] = filter.value("limit", std::int64_t{5000}) < 0 ? -1 : filter.value("limit", std::int64_t{5000}) + 1;
    const bool more = ok("list_documents", {{"business_id", biz}, {"filter", cut_filter}}).size() > whole.size();
    json sums = json::array();
    for (const auto& row : whole) {
      auto at = std::find_if(sums.begin(), sums.end(), [&](const json& s) { return s["currency"] == row["currency"]; });
      if (at == sums.end()) at = sums.insert(sums.end(), json{{"balance", 0}, {"currency", row["currency"]}, {"total", 0}});
      if (row["display_status"] == "void" || row["display_status"] == "draft") continue;
      (*at)["total"] = (*at)["total"].get<std::int64_t>() + row["total"].get<std::int64_t>();
      (*at)["balance"] = (*at)["balance"].get<std::int64_t>() + row["balance"].get<std::int64_t>();
    }
    // The rows drawn with the company under the name: a company that is set and not the name; the
    // window that starts the list names them.
    json company_rows = json::array();
    for (std::size_t i = 0; i < whole.size(); ++i) {
      const json& company = whole[i]["customer_company"];
      if (company.is_string() && company != "" && company != whole[i]["customer_name"]) company_rows.push_back(i);
    }
    for (const auto& [offset, count] : windows) {
      const json reply = ok("list_documents", {{"business_id", biz}, {"filter", filter}, {"window", {{"offset", offset}, {"count", count}}}});
      const auto first = std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(whole.size()));
      const auto last = std::min<std::int64_t>(first + std::max<std::int64_t>(count, 0), static_cast<std::int64_t>(whole.size()));
      const json slice(whole.begin() + first, whole.begin() + last);
      json want{{"count", whole.size()}, {"more", more}, {"rows", slice}, {"sums", sums}};
      if (offset <= 0) want["company_rows"] = company_rows;
      EXPECT_EQ(reply.dump(), want.dump())
          << filter.dump() << " " << offset << "+" << count;
    }
  }
  // The fixture's lists that this test leans on: one cut by its limit, one in two currencies.
  EXPECT_TRUE(ok("list_documents", {{"business_id", biz}, {"filter", {{"kind", "invoice"}, {"limit", 20}}}, {"window", {{"offset", 0}, {"count", 1}}}})["more"]);
  EXPECT_EQ(ok("list_documents", {{"business_id", biz}, {"filter", {{"kind", "invoice"}}}, {"window", {{"offset", 0}, {"count", 1}}}})["sums"].size(), 2u);
  // A company under the name counts when it is set and differs: every row of Dave ("Firm B"), none
  // of frank (company "") or Ivy (company "Ivy").
  auto company_rows_of = [&](std::int64_t customer) {
    const json reply = ok("list_documents", {{"business_id", biz}, {"filter", {{"customer_id", customer}}}, {"window", {{"offset", 0}, {"count", 1}}}});
    return std::pair(reply["company_rows"].size(), reply["count"].get<std::size_t>());
  };
  const auto [dave_rows, dave_count] = company_rows_of(customers[3]);
  EXPECT_GT(dave_count, 0u);
  EXPECT_EQ(dave_rows, dave_count);
  for (const std::int64_t customer : {customers[5], customers[8]}) {
    const auto [rows, count] = company_rows_of(customer);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(rows, 0u);
  }

  const json payment_lists[] = {{{"business_id", biz}},
                                {{"business_id", biz}, {"from", "2025-06-12"}, {"to", "2025-06-16"}},
                                {{"business_id", biz}, {"customer_id", customers[2]}, {"from", "2025-06-14"}}};
  for (const auto& args : payment_lists) {
    const json payments = ok("list_payments", args);
    json totals = json::array();
    for (const auto& row : payments) {
      auto at = std::find_if(totals.begin(), totals.end(), [&](const json& s) { return s["currency"] == row["currency"]; });
      if (at == totals.end()) at = totals.insert(totals.end(), json{{"currency", row["currency"]}, {"total", 0}});
      (*at)["total"] = (*at)["total"].get<std::int64_t>() + row["amount"].get<std::int64_t>();
    }
    if (args.size() == 1) {
      ASSERT_EQ(totals.size(), 2u);  // the whole list holds both currencies
    }
    for (const auto& [offset, count] : windows) {
      json windowed = args;
      windowed["window"] = {{"offset", offset}, {"count", count}};
      const auto first = std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(payments.size()));
      const auto last = std::min<std::int64_t>(first + std::max<std::int64_t>(count, 0), static_cast<std::int64_t>(payments.size()));
      EXPECT_EQ(ok("list_payments", windowed).dump(),
                json({{"count", payments.size()}, {"rows", json(payments.begin() + first, payments.begin() + last)}, {"sums", totals}}).dump())
          << windowed.dump();
    }
  }
  // A window names both its members.
  EXPECT_NE(fails("list_payments", {{"business_id", biz}, {"window", {{"offset", 0}}}}).find("missing field `count`"), std::string::npos);
}

// One customer's documents and payments come through idx_documents_customer; no statement of the
// customer detail or of a narrowed customer list walks the business's documents.
TEST_F(ListQueries, OneCustomersRowsComeThroughTheCustomerIndex) {
  auto check = [](const std::vector<std::string>& plans) {
    bool used = false;
    for (const auto& plan : plans) {
      EXPECT_EQ(plan.find("idx_documents_business_kind"), std::string::npos) << plan;
      EXPECT_EQ(plan.find("idx_documents_figures"), std::string::npos) << plan;
      EXPECT_EQ(plan.find("SCAN d\n"), std::string::npos) << plan;
      EXPECT_EQ(plan.find("SCAN documents"), std::string::npos) << plan;
      used = used || plan.find("idx_documents_customer") != std::string::npos;
    }
    EXPECT_TRUE(used);
  };
  check(plans_of("get_customer", {{"business_id", biz}, {"id", customers[3]}}));
  check(plans_of("list_customers", {{"business_id", biz}, {"search", "ivy"}}));
  check(plans_of("list_documents", {{"business_id", biz}, {"filter", {{"customer_id", customers[3]}, {"status", "unpaid"}}}}));
  check(plans_of("get_document", {{"business_id", biz}, {"id", 1}}));
}

// The indexes made at start-up for the reports and the dashboard: each statement they were made
// for reads them alone, no document row; and every report and the dashboard answer, byte
// for byte, what they answer on a file without them.
TEST_F(ListQueries, ReportsReadTheirIndexesAndAnswerAsWithout) {
  for (const char* names : {"CASE id % 3 WHEN 0 THEN '' WHEN 1 THEN 'Bolt' ELSE 'bolt' END", "'Nut'"})
    insert(std::string("INSERT INTO document_lines (document_id, position, name, quantity, amount) SELECT id, 0, ") +
               names + ", (id % 7) || '.50', id * 3 FROM documents",
           {});
  const json dashboard{{"business_id", biz}};
  auto report = [&](const char* kind) {
    return json{{"business_id", biz}, {"kind", kind}, {"from", "2025-01-01"}, {"to", "2025-12-31"}};
  };
  struct Use {
    const char* command;
    json args;
    const char* index;
  };
  const Use uses[] = {{"report", report("aging"), "idx_documents_open_invoices"},
                      {"report", report("sales_by_item"), "idx_documents_figures"},
                      {"report", report("sales_by_customer"), "idx_documents_figures"},
                      {"dashboard", dashboard, "idx_documents_figures"}};
  for (const auto& use : uses) {
    bool read = false;
    for (const auto& plan : plans_of(use.command, use.args))
      read = read || plan.find(std::string("USING COVERING INDEX ") + use.index + " ") != std::string::npos;
    EXPECT_TRUE(read) << use.args.dump() << " " << use.index;
  }

  auto answers = [&] {
    std::vector<std::string> texts;
    for (const char* kind : {"tax_summary", "profit_loss", "aging", "sales_by_customer", "sales_by_item",
                             "expenses_by_category", "payments"})
      texts.push_back(t.call("report", report(kind))->text);
    texts.push_back(t.call("dashboard", dashboard)->text);
    return texts;
  };
  const auto with = answers();
  EXPECT_NE(with[4], "[]");
  for (const char* index : {"idx_documents_open_invoices", "idx_documents_figures"})
    insert(std::string("DROP INDEX ") + index, {});
  EXPECT_EQ(answers(), with);
}

}  // namespace
}  // namespace tally::app
