// The two reports that separate tax from sales: the tax summary and profit and loss. Both count
// finalised invoices and subtract finalised credit notes issued in the period.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "report_columns.hpp"
#include "tally/books/reports.hpp"
#include "tally/store/row.hpp"

namespace tally::books {

using namespace tally::store;
using namespace tally::books::report_columns;

namespace {

struct TaxFigures {
  std::int64_t taxable = 0;
  std::int64_t tax = 0;
};
struct CurrencyTotals {
  std::int64_t net = 0;
  std::int64_t tax = 0;
  std::int64_t gross = 0;
  std::int64_t documents = 0;
};

// One entry of a stored tax breakdown as the summary reads it: name and rate when they are
// texts (else "" and "0"), base and amount when they are whole 64-bit numbers (else 0). An
// element of the array that is not an object reads as an entry with those defaults.
struct BreakdownEntry {
  std::string name;
  std::string rate = "0";
  std::int64_t base = 0;
  std::int64_t amount = 0;
};

// Reads the entries of a breakdown_json text with the JSON library's own parser but without
// building a JSON value: the summary runs over every document of the period, and building each
// breakdown's objects costs several times what the parser does. What it reads is what parsing
// the text into a value and looking members up would give: the same texts parse and fail, a
// key given twice counts with its last value, and invalid UTF-8 is replaced before parsing,
// as the row objects do.
class BreakdownReader {
public:
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // The entries, or none when the text is not a JSON array.
  std::optional<std::span<const BreakdownEntry>> read(std::string_view text) {
    count_ = 0;
    const bool valid_utf8 = store::is_valid_utf8(text);
    if (valid_utf8 && read_plain(text)) return std::span<const BreakdownEntry>(entries_.data(), count_);
    depth_ = 0;
    top_array_ = false;
    count_ = 0;
    const bool parsed = valid_utf8 ? nlohmann::json::sax_parse(text.begin(), text.end(), this)
                                   : nlohmann::json::sax_parse(store::to_valid_utf8(text), this);
    if (!parsed || !top_array_) return std::nullopt;
    return std::span<const BreakdownEntry>(entries_.data(), count_);
  }

  bool null() { return value(Value::other); }
  bool boolean(bool) { return value(Value::other); }
  bool number_integer(nlohmann::json::number_integer_t v) { return value(Value::integer, v); }
  bool number_unsigned(nlohmann::json::number_unsigned_t v) {
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return value(Value::other);
    return value(Value::integer, static_cast<std::int64_t>(v));
  }
  bool number_float(nlohmann::json::number_float_t, const string_t&) { return value(Value::other); }
  bool string(string_t& s) { return value(Value::text, 0, &s); }
  bool binary(binary_t&) { return value(Value::other); }
  bool start_object(std::size_t) {
    value(Value::object);
    ++depth_;
    return true;
  }
  bool key(string_t& k) {
    if (depth_ == 2 && entry_is_object_) key_.assign(k);
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    value(Value::array);
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
  enum class Value { other, integer, text, object, array };

  // The shape the program itself writes: an array of flat objects whose members are strings
  // without escapes, integers inside the 64-bit range, booleans or null. Anything else (escapes,
  // fractions, nesting, a malformed text) answers false and is left to the parser above, so this
  // path never decides a case differently; it only skips the general machinery for the usual one.
  bool read_plain(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    auto ws = [&] {
      while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    };
    auto eat = [&](char c) {
      ws();
      if (p == end || *p != c) return false;
      ++p;
      return true;
    };
    auto plain_string = [&](std::string_view& out) {
      if (p == end || *p != '"') return false;
      const char* start = ++p;
      while (p < end && *p != '"') {
        if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20) return false;
        ++p;
      }
      if (p == end) return false;
      out = std::string_view(start, static_cast<std::size_t>(p - start));
      ++p;
      return true;
    };
    // A scalar member value: its kind, and the text or integer it holds.
    auto scalar = [&](Value& kind, std::string_view& str, std::int64_t& integer) {
      ws();
      if (p == end) return false;
      if (*p == '"') {
        kind = Value::text;
        return plain_string(str);
      }
      for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
        if (static_cast<std::size_t>(end - p) >= word.size() && std::string_view(p, word.size()) == word) {
          p += word.size();
          kind = Value::other;
          return true;
        }
      }
      const bool negative = *p == '-';
      if (negative) ++p;
      if (p == end || *p < '0' || *p > '9' || (*p == '0' && p + 1 < end && p[1] >= '0' && p[1] <= '9')) return false;
      std::uint64_t magnitude = 0;
      for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<unsigned>(*p - '0'), &magnitude))
          return false;
      }
      if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
      if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
      kind = Value::integer;
      integer = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
      return true;
    };

    if (!eat('[')) return false;
    ws();
    if (p < end && *p == ']') {
      ++p;
    } else {
      for (;;) {
        if (count_ == entries_.size()) entries_.emplace_back();
        BreakdownEntry& e = entries_[count_++];
        e = BreakdownEntry{};
        ws();
        if (p < end && *p == '{') {
          ++p;
          ws();
          if (p < end && *p == '}') {
            ++p;
          } else {
            for (;;) {
              std::string_view key, str;
              std::int64_t integer = 0;
              Value kind = Value::other;
              ws();
              if (!plain_string(key) || !eat(':') || !scalar(kind, str, integer)) return false;
              if (key == "name") e.name = kind == Value::text ? str : std::string_view();
              else if (key == "rate") e.rate = kind == Value::text ? str : std::string_view("0");
              else if (key == "base") e.base = kind == Value::integer ? integer : 0;
              else if (key == "amount") e.amount = kind == Value::integer ? integer : 0;
              if (eat('}')) break;
              if (!eat(',')) return false;
            }
          }
        } else {
          std::string_view str;
          std::int64_t integer = 0;
          Value kind = Value::other;
          if (!scalar(kind, str, integer)) return false;
        }
        if (eat(']')) break;
        if (!eat(',')) return false;
      }
    }
    ws();
    return p == end;
  }

  // A value met at the current depth: the top-level value, an element of the top array (a new
  // entry), or a member of an entry object.
  bool value(Value kind, std::int64_t integer = 0, const string_t* text = nullptr) {
    if (depth_ == 0) {
      top_array_ = kind == Value::array;
    } else if (depth_ == 1 && top_array_) {
      if (count_ == entries_.size()) entries_.emplace_back();
      entries_[count_++] = BreakdownEntry{};
      entry_is_object_ = kind == Value::object;
    } else if (depth_ == 2 && top_array_ && entry_is_object_) {
      BreakdownEntry& e = entries_[count_ - 1];
      if (key_ == "name") e.name = kind == Value::text ? *text : std::string();
      else if (key_ == "rate") e.rate = kind == Value::text ? *text : std::string("0");
      else if (key_ == "base") e.base = kind == Value::integer ? integer : 0;
      else if (key_ == "amount") e.amount = kind == Value::integer ? integer : 0;
    }
    return true;
  }

  int depth_ = 0;
  bool top_array_ = false;
  bool entry_is_object_ = false;
  std::string key_;
  std::vector<BreakdownEntry> entries_;  // reused from document to document
  std::size_t count_ = 0;
};

}  // namespace

std::expected<nlohmann::json, DbError> tax_summary_report(Db& db, std::int64_t business_id, const std::string& from,
                                                          const std::string& to) {
  std::map<std::tuple<std::string, std::string, std::string>, TaxFigures, std::less<>> rows;
  std::map<std::string, CurrencyTotals, std::less<>> totals;
  BreakdownReader breakdown;
  // Subtotal and discount total are read with the rest of the row but take no part.
  auto read = [&](sqlite3_stmt* h) -> std::expected<void, DbError> {
    const int sign = column_text(h, 0) == "credit_note" ? -1 : 1;
    const std::string currency(column_text(h, 1).value_or(""));
    const std::int64_t tax_total = column_int_or_zero(h, 4);
    const std::int64_t total = column_int_or_zero(h, 5);
    std::int64_t net;
    if (__builtin_sub_overflow(total, tax_total, &net)) return std::unexpected(overflow());
    CurrencyTotals& t = totals[currency];
    if (!add_signed(t.net, net, sign) || !add_signed(t.tax, tax_total, sign) || !add_signed(t.gross, total, sign) ||
        !add(t.documents, 1))
      return std::unexpected(overflow());

    const auto text = column_text(h, 6);
    if (!text) return {};
    const auto entries = breakdown.read(*text);
    if (!entries) return {};  // not an array: the document counts in its totals only
    for (const BreakdownEntry& entry : *entries) {
      auto it = rows.find(std::tie(currency, entry.name, entry.rate));
      if (it == rows.end()) it = rows.emplace(std::tuple(currency, entry.name, entry.rate), TaxFigures{}).first;
      TaxFigures& f = it->second;
      if (!add_signed(f.taxable, entry.base, sign) || !add_signed(f.tax, entry.amount, sign))
        return std::unexpected(overflow());
    }
    return {};
  };
  if (auto r = each_row(*db.lock(),
                        "SELECT kind, currency, subtotal, discount_total, tax_total, total, breakdown_json "
                        "FROM documents d WHERE business_id=?1 AND kind IN ('invoice','credit_note') "
                        "AND d.status NOT IN ('draft','void') AND issue_date BETWEEN ?2 AND ?3",
                        {business_id, from, to}, read);
      !r)
    return std::unexpected(r.error());
  nlohmann::json out{{"from", from}, {"to", to}, {"rows", nlohmann::json::array()}, {"totals", nlohmann::json::array()}};
  for (const auto& [key, f] : rows) {
    const auto& [currency, name, rate] = key;
    out["rows"].push_back({{"currency", currency}, {"name", name}, {"rate", rate}, {"taxable", f.taxable}, {"tax", f.tax}});
  }
  for (const auto& [currency, t] : totals)
    out["totals"].push_back(
        {{"currency", currency}, {"net", t.net}, {"tax", t.tax}, {"gross", t.gross}, {"documents", t.documents}});
  return out;
}

std::expected<nlohmann::json, DbError> profit_loss_report(Db& db, std::int64_t business_id, const std::string& from,
                                                          const std::string& to) {
  struct Figures {
    std::int64_t income = 0;
    std::int64_t expenses = 0;
  };
  std::map<std::string, Figures> by_currency;
  // One hold of the lock for the three statements, so that no change lands between them.
  auto conn = db.lock();
  const auto add_rows = [&](std::string_view sql, std::int64_t Figures::*figure, int sign) -> std::expected<void, DbError> {
    return each_row(*conn, sql, {business_id, from, to}, [&](sqlite3_stmt* h) -> std::expected<void, DbError> {
      auto sum = column_amount(h, 1);
      if (!sum) return std::unexpected(sum.error());
      Figures& f = by_currency[std::string(column_text(h, 0).value_or(""))];
      if (!add_signed(f.*figure, *sum, sign)) return std::unexpected(overflow());
      return {};
    });
  };
  if (auto r = add_rows("SELECT currency, SUM(total - tax_total) FROM documents d WHERE business_id=?1 "
                        "AND kind='invoice' AND d.status NOT IN ('draft','void') AND issue_date BETWEEN ?2 AND ?3 "
                        "GROUP BY 1",
                        &Figures::income, 1);
      !r)
    return std::unexpected(r.error());
  if (auto r = add_rows("SELECT currency, SUM(total - tax_total) FROM documents d WHERE business_id=?1 "
                        "AND kind='credit_note' AND d.status NOT IN ('draft','void') AND issue_date BETWEEN ?2 AND ?3 "
                        "GROUP BY 1",
                        &Figures::income, -1);
      !r)
    return std::unexpected(r.error());
  if (auto r = add_rows("SELECT currency, SUM(amount - tax_amount) FROM expenses WHERE business_id=?1 "
                        "AND date BETWEEN ?2 AND ?3 GROUP BY 1",
                        &Figures::expenses, 1);
      !r)
    return std::unexpected(r.error());

  nlohmann::json out = nlohmann::json::array();
  for (const auto& [currency, f] : by_currency) {
    std::int64_t profit;
    if (__builtin_sub_overflow(f.income, f.expenses, &profit)) return std::unexpected(overflow());
    out.push_back({{"currency", currency}, {"income", f.income}, {"expenses", f.expenses}, {"profit", profit}});
  }
  return out;
}

}  // namespace tally::books
