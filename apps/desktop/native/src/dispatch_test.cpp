// The dispatcher: exact names, synchronous and task commands, argument and body failures.
#include "tally/app/dispatch.hpp"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tally/app/command_table.hpp"
#include "tally/store/query.hpp"
#include "tally/store/transaction.hpp"
#include "test_support.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using testing::ReplyBox;
using testing::TestApp;

// The lookup compares the whole name, so a capital letter, a blank at either end or an empty name
// misses. dispatch_command then returns false and leaves the reply uncalled; the caller has to
// answer, for which command_not_found builds the text.
TEST(Dispatch, NamesOutsideTheTableAreNotHandled) {
  TestApp t;
  for (const char* name : {"no_such_command", "Bootstrap", "bootstrap ", " bootstrap", ""}) {
    ReplyBox box;
    EXPECT_FALSE(dispatch_command(*t.app, name, json::object(), box.fn())) << name;
    EXPECT_EQ(box.count(), 0u) << name;
  }
  EXPECT_EQ(command_not_found("Report"), "Command Report not found");
}

// Holds a small table of its own, so the tests do not depend on the program's commands. Tasks keep
// a pointer to their row and a reference to the App, and some handlers capture the fixture, so a
// test must wait for the reply to each task before it ends.
class DispatchTable : public ::testing::Test {
protected:
  void SetUp() override {
    table.add({"echo_id", Runs::main, Permission::page, [this](CommandContext& ctx) -> CommandResult {
                 auto id = ctx.arg<std::int64_t>("id");
                 if (!id) return std::unexpected(id.error());
                 auto note = ctx.opt_arg<std::string>("note");
                 if (!note) return std::unexpected(note.error());
                 // Counted only after both arguments have been read, so a count of 0 proves that a
                 // bad argument stopped the handler before its real work.
                 ++bodies_run;
                 main_thread_seen = std::this_thread::get_id();
                 return json{{"id", *id}, {"note", note->value_or("none")}};
               }});
    table.add({"fails", Runs::main, Permission::page, [](CommandContext& ctx) -> CommandResult {
                 auto conn = ctx.state().db->lock();
                 // The database starts without businesses, so id 1 has no row and the query
                 // returns an error rather than throwing.
                 auto row = store::query_one_json_by_id(*conn, "SELECT id FROM businesses WHERE id = ?1", 1);
                 if (!row) return std::unexpected(row.error());
                 return *row;
               }});
    table.add({"map_reply", Runs::main, Permission::page, [](CommandContext&) -> CommandResult {
                 // json keeps object keys sorted while the ordered_json of record_reply keeps
                 // insertion order. Both hold the lone byte 0xFF, which is not valid UTF-8, to
                 // show what serialising does with it.
                 json map;
                 map["zeta"] = 1;
                 map["alpha"] = {{"y", nullptr}, {"b", "\xff"}};
                 return map;
               }});
    table.add({"record_reply", Runs::task, Permission::page, [](CommandContext&) -> CommandResult {
                 nlohmann::ordered_json record;
                 record["zeta"] = 1;
                 record["alpha"] = nlohmann::ordered_json{{"y", nullptr}, {"b", "\xff"}};
                 return record;
               }});
    table.add({"throws", Runs::main, Permission::page, [](CommandContext&) -> CommandResult {
                 throw std::runtime_error("boom");
               }});
    table.add({"slow_task", Runs::task, Permission::page, [this](CommandContext& ctx) -> CommandResult {
                 auto id = ctx.arg<std::int64_t>("id");
                 if (!id) return std::unexpected(id.error());
                 task_thread_seen = std::this_thread::get_id();
                 // A promise hands out its future once, and a second get_future throws. So only
                 // one slow_task per test may get this far; a further call has to fail on its
                 // argument first.
                 release.get_future().wait();
                 return json(*id * 2);
               }});
    table.add({"insert", Runs::task, Permission::page, [](CommandContext& ctx) -> CommandResult {
                 auto name = ctx.arg<std::string>("name");
                 if (!name) return std::unexpected(name.error());
                 // The lock lasts until the handler returns. last_insert_rowid belongs to the
                 // connection, so another task's insert in between would change the id that the
                 // log entry is given.
                 auto conn = ctx.state().db->lock();
                 return store::with_transaction(*conn, [&]() -> CommandResult {
                   auto n = store::execute(*conn, "INSERT INTO businesses (name) VALUES (?1)", {*name});
                   if (!n) return std::unexpected(n.error());
                   auto logged = store::log_activity(*conn, conn->last_insert_rowid(), "business",
                                                  conn->last_insert_rowid(), "created", "");
                   if (!logged) return std::unexpected(logged.error());
                   return json(conn->last_insert_rowid());
                 });
               }});
  }

  testing::Reply call(std::string_view name, json args) {
    ReplyBox box;
    EXPECT_TRUE(dispatch_command(table, *t.app, name, std::move(args), box.fn()));
    auto reply = box.wait();
    EXPECT_TRUE(reply.has_value());
    // When no reply came, the expectation above has already failed; the empty Reply lets the test
    // carry on without reading an empty optional.
    return reply.value_or(testing::Reply{});
  }

  TestApp t;
  CommandTable table;
  std::atomic<int> bodies_run = 0;
  std::thread::id main_thread_seen, task_thread_seen;
  std::promise<void> release;
};

TEST_F(DispatchTable, SynchronousCommandRepliesOnceOnTheCallingThread) {
  ReplyBox box;
  ASSERT_TRUE(dispatch_command(table, *t.app, "echo_id", json{{"id", 7}, {"v", 1}}, box.fn()));
  EXPECT_EQ(box.count(), 1u);  // already replied when dispatch returns
  EXPECT_EQ(main_thread_seen, std::this_thread::get_id());
  auto reply = box.wait();
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->value, (json{{"id", 7}, {"note", "none"}}));

  // An optional argument that is null behaves as absent.
  EXPECT_EQ(call("echo_id", json{{"id", 1}, {"note", nullptr}}).value["note"], "none");
  // One capital letter is enough to miss the row, in this table as in the program's own.
  EXPECT_FALSE(dispatch_command(table, *t.app, "Echo_id", json::object(), box.fn()));
}

TEST_F(DispatchTable, ArgumentFailureRepliesItsTextAndSkipsTheBody) {
  struct Case {
    json args;
    std::string error;
  };
  const Case cases[] = {
      {json::object(),
       "invalid args `id` for command `echo_id`: command echo_id missing required key id"},
      {json{{"id", "7"}},
       "invalid args `id` for command `echo_id`: invalid type: string \"7\", expected i64"},
      {json{{"id", 7}, {"note", 5}},
       "invalid args `note` for command `echo_id`: invalid type: integer `5`, expected a string"},
  };
  // The last case has a good id and a bad note, so it shows that the second argument is checked
  // too and that the error names the argument at fault.
  for (const auto& c : cases) {
    auto reply = call("echo_id", c.args);
    EXPECT_FALSE(reply.ok) << c.args;
    EXPECT_EQ(reply.value, json(c.error)) << c.args;
  }
  EXPECT_EQ(bodies_run, 0);
}

TEST_F(DispatchTable, BodyFailuresAndStrayExceptionsBecomeTextReplies) {
  auto not_found = call("fails", json::object());
  EXPECT_FALSE(not_found.ok);
  EXPECT_EQ(not_found.value, json("not found"));

  // This handler throws instead of returning an error. run() catches it and adds what() to the
  // command's name, so the page still gets a failed reply.
  auto thrown = call("throws", json::object());
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.value, json("internal error in throws: boom"));
  // The program goes on: the next command runs normally.
  EXPECT_TRUE(call("echo_id", json{{"id", 1}}).ok);
}

// Compares the reply's text, since comparing parsed objects would not show their key order. The
// byte 0xFF comes out as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
TEST_F(DispatchTable, MapsReplySortedAndRecordsInTheirMemberOrder) {
  // Invalid UTF-8 reaches the page replaced, in either kind of value.
  EXPECT_EQ(call("map_reply", json::object()).text, "{\"alpha\":{\"b\":\"\xEF\xBF\xBD\",\"y\":null},\"zeta\":1}");
  EXPECT_EQ(call("record_reply", json::object()).text, "{\"zeta\":1,\"alpha\":{\"y\":null,\"b\":\"\xEF\xBF\xBD\"}}");
}

TEST_F(DispatchTable, TaskCommandRepliesFromAWorkerAfterDispatchReturns) {
  ReplyBox box;
  ASSERT_TRUE(dispatch_command(table, *t.app, "slow_task", json{{"id", 21}}, box.fn()));
  // Cannot race: the handler is blocked until release is set on the next line, so the check has to
  // stand before it.
  EXPECT_EQ(box.count(), 0u);  // the task is still waiting
  release.set_value();
  auto reply = box.wait();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->value, json(42));
  EXPECT_NE(task_thread_seen, std::this_thread::get_id());

  // A task's argument failure is replied from the task too.
  auto failed = call("slow_task", json::object());
  EXPECT_EQ(failed.value,
            json("invalid args `id` for command `slow_task`: command slow_task missing required key id"));
}

TEST_F(DispatchTable, ConcurrentTasksShareTheOneConnection) {
  constexpr int n = 24;
  std::vector<ReplyBox> boxes(n);
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(dispatch_command(table, *t.app, "insert", json{{"name", "B" + std::to_string(i)}},
                                 boxes[i].fn()));
  }
  for (auto& box : boxes) {
    auto reply = box.wait();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok) << reply->value;
  }
  // Taken only after the last reply. Holding the connection while waiting would keep the tasks
  // from their inserts, and the waits above could not succeed.
  auto conn = t.app->state().db->lock();
  auto counts = store::query_json_rows_no_params(
      *conn, "SELECT (SELECT count(*) FROM businesses) AS b, (SELECT count(*) FROM activity_log) AS a");
  // Each of the 24 tasks adds one business and one log entry, so equal counts show that no
  // transaction was lost or left half done.
  EXPECT_EQ(counts->dump(), R"([{"a":24,"b":24}])");
}

}  // namespace
}  // namespace tally::app
