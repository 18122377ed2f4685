// The breakdown reader: a scanner for the usual shape and the JSON parser's events for the rest.
#include "tax_breakdown_reader.hpp"

#include "tally/store/row.hpp"

namespace tally::books {

namespace {

// Sets the member `key` of an entry from its value (a text, an integer, or neither), as a member
// lookup on the parsed value would read it.
void set_member(BreakdownEntry& e, std::string_view key, std::optional<std::string_view> text,
                std::optional<std::int64_t> integer) {
  if (key == "name") e.name = text.value_or("");
  else if (key == "rate") e.rate = text.value_or("0");
  else if (key == "base") e.base = integer.value_or(0);
  else if (key == "amount") e.amount = integer.value_or(0);
}

std::optional<std::string_view> text_of(bool is_text, std::string_view text) {
  return is_text ? std::optional(text) : std::nullopt;
}
std::optional<std::int64_t> integer_of(bool is_integer, std::int64_t integer) {
  return is_integer ? std::optional(integer) : std::nullopt;
}

}  // namespace

std::optional<std::span<const BreakdownEntry>> BreakdownReader::read(std::string_view text) {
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

BreakdownEntry& BreakdownReader::next_entry() {
  if (count_ == entries_.size()) entries_.emplace_back();
  BreakdownEntry& e = entries_[count_++];
  e = BreakdownEntry{};
  return e;
}

// The shape the program itself writes: an array of flat objects whose members are strings
// without escapes, integers inside the 64-bit range, booleans or null. Anything else (escapes,
// fractions, nesting, a malformed text) answers false and is left to the parser.
bool BreakdownReader::read_plain(std::string_view text) {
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
  // A scalar value: its kind, and the text or integer it holds.
  auto scalar = [&](Value& kind, std::string_view& str, std::int64_t& integer) {
    ws();
    if (p == end) return false;
    if (*p == '"') {
      kind = Value::text;
      return plain_string(str);
    }
    if (*p == 't' || *p == 'f' || *p == 'n') {
      const std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
      if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
      p += word.size();
      kind = Value::other;
      return true;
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
      BreakdownEntry& e = next_entry();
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
            set_member(e, key, text_of(kind == Value::text, str), integer_of(kind == Value::integer, integer));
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
// entry), or a member of an entry object; anything deeper is passed over.
bool BreakdownReader::value(Value kind, std::int64_t integer, const string_t* text) {
  if (depth_ == 0) {
    top_array_ = kind == Value::array;
  } else if (depth_ == 1 && top_array_) {
    next_entry();
    entry_is_object_ = kind == Value::object;
  } else if (depth_ == 2 && top_array_ && entry_is_object_) {
    set_member(entries_[count_ - 1], key_, text_of(text != nullptr, text ? std::string_view(*text) : std::string_view()),
               integer_of(kind == Value::integer, integer));
  }
  return true;
}

bool BreakdownReader::null() { return value(Value::other); }
bool BreakdownReader::boolean(bool) { return value(Value::other); }
bool BreakdownReader::number_integer(nlohmann::json::number_integer_t v) { return value(Value::integer, v); }
bool BreakdownReader::number_unsigned(nlohmann::json::number_unsigned_t v) {
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return value(Value::other);
  return value(Value::integer, static_cast<std::int64_t>(v));
}
bool BreakdownReader::number_float(nlohmann::json::number_float_t, const string_t&) { return value(Value::other); }
bool BreakdownReader::string(string_t& s) { return value(Value::text, 0, &s); }
bool BreakdownReader::binary(binary_t&) { return value(Value::other); }
bool BreakdownReader::start_object(std::size_t) {
  value(Value::object);
  ++depth_;
  return true;
}
bool BreakdownReader::key(string_t& k) {
  if (depth_ == 2 && entry_is_object_) key_.assign(k);
  return true;
}
bool BreakdownReader::end_object() {
  --depth_;
  return true;
}
bool BreakdownReader::start_array(std::size_t) {
  value(Value::array);
  ++depth_;
  return true;
}
bool BreakdownReader::end_array() {
  --depth_;
  return true;
}
bool BreakdownReader::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
  return false;
}

}  // namespace tally::books
