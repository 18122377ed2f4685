// The scheduler on a real database with short timings: it issues what is due without being asked,
// keeps going after a failed round, and stops with the runtime.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "documents_test_support.hpp"
#include "tally/app/scheduler.hpp"

namespace tally::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class Scheduler : public testing::DocumentsTest {
protected:
  // Polls `done` for up to five seconds; the scheduler works on its own thread.
  template <class Pred>
  bool eventually(Pred done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }
  std::int64_t invoices() { return one("SELECT COUNT(*) AS n FROM documents")["n"].get<std::int64_t>(); }
};

TEST_F(Scheduler, IssuesDueRecurringInvoicesOnItsOwn) {
  json in{{"customer_id", alice}, {"name", "Hosting"},          {"frequency", "monthly"},
          {"interval", 1},        {"start_date", "2025-04-15"}, {"active", true},
          {"template", input("invoice", alice, {line("Hosting", "1", "10.00")})}};
  ok("save_recurring", {{"business_id", biz}, {"input", in}});

  start_scheduler(*t.app, {.start_delay = 0ms, .pause = 20ms});
  ASSERT_TRUE(eventually([&] { return invoices() == 3; }));  // April, May and June
  t.app->runtime().shutdown();
  EXPECT_EQ(invoices(), 3);  // later rounds find nothing more due
  ASSERT_FALSE(t.host.events.empty());
  EXPECT_EQ(t.host.events[0], (std::pair<std::string, json>{"data-changed", "recurring"}));
  EXPECT_EQ(t.host.events.size(), 1u);
}

TEST_F(Scheduler, AFailedRoundIsReportedAndTheNextOneStillRuns) {
  insert("ALTER TABLE recurring_profiles RENAME TO recurring_profiles_away", {});
  ::testing::internal::CaptureStderr();
  start_scheduler(*t.app, {.start_delay = 0ms, .pause = 20ms});
  std::this_thread::sleep_for(100ms);
  insert("ALTER TABLE recurring_profiles_away RENAME TO recurring_profiles", {});
  json in{{"customer_id", alice}, {"name", "Hosting"},          {"frequency", "monthly"},
          {"interval", 1},        {"start_date", "2025-06-15"}, {"active", true},
          {"template", input("invoice", alice, {line("Hosting", "1", "10.00")})}};
  ok("save_recurring", {{"business_id", biz}, {"input", in}});
  EXPECT_TRUE(eventually([&] { return invoices() == 1; }));
  t.app->runtime().shutdown();
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("recurring job failed: database error: no such table"), std::string::npos) << err;
}

TEST_F(Scheduler, ShutdownEndsTheWaitAtOnce) {
  start_scheduler(*t.app, {.start_delay = 1h, .pause = 1h});
  const auto start = std::chrono::steady_clock::now();
  t.app->runtime().shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(invoices(), 0);
}

}  // namespace
}  // namespace tally::app
