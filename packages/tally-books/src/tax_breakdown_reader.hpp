// Reading the tax breakdown stored with each document (breakdown_json) for the tax summary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tally::books {

// One entry of a stored tax breakdown as the summary reads it: name and rate when they are
// texts (else "" and "0"), base and amount when they are whole 64-bit numbers (else 0). An
// element of the array that is not an object reads as an entry with those defaults.
struct BreakdownEntry {
  std::string name;
  std::string rate = "0";
  std::int64_t base = 0;
  std::int64_t amount = 0;
  bool operator==(const BreakdownEntry&) const = default;
};

// Reads the entries of a breakdown_json text without building a JSON value: the summary runs over
// every document of the period, and building each breakdown's objects costs several times what
// parsing does. What it reads is what parsing the text into a value and looking the members up
// would give: the same texts parse and fail, a key given twice counts with its last value, and
// invalid UTF-8 is replaced before parsing, as the row objects do. The program's own shape is
// read by a short scanner; anything else goes through the JSON library's parser (its event
// interface), so that the scanner never decides a case differently.
class BreakdownReader {
public:
  // The entries (valid until the next call), or none when the text is not a JSON array.
  std::optional<std::span<const BreakdownEntry>> read(std::string_view text);

  // The JSON library's event interface.
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;
  bool null();
  bool boolean(bool);
  bool number_integer(nlohmann::json::number_integer_t v);
  bool number_unsigned(nlohmann::json::number_unsigned_t v);
  bool number_float(nlohmann::json::number_float_t, const string_t&);
  bool string(string_t& s);
  bool binary(binary_t&);
  bool start_object(std::size_t);
  bool key(string_t& k);
  bool end_object();
  bool start_array(std::size_t);
  bool end_array();
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&);

private:
  enum class Value { other, integer, text, object, array };

  bool read_plain(std::string_view text);
  bool value(Value kind, std::int64_t integer = 0, const string_t* text = nullptr);
  BreakdownEntry& next_entry();

  int depth_ = 0;
  bool top_array_ = false;
  bool entry_is_object_ = false;
  std::string key_;
  std::vector<BreakdownEntry> entries_;  // reused from document to document
  std::size_t count_ = 0;
};

}  // namespace tally::books
