// The reading engine of input records: how every record that a command accepts, and every
// stored template, is read from a JSON value, and how a record is written back in member order.
//
// Declaring a record
// ------------------
// A record is a plain struct whose members carry their absent-key values as default member
// initialisers, plus a name and a member table:
//
//   struct PaymentInput {
//     std::string date;                        // text: absent -> ""
//     std::int64_t amount = 0;                 // integer: absent -> 0
//     std::optional<std::string> method;       // optional text: absent or null -> none
//     static constexpr std::string_view record_name = "PaymentInput";
//     static constexpr auto fields() {
//       return std::tuple{field("date", &PaymentInput::date),
//                         field("amount", &PaymentInput::amount),
//                         field("method", &PaymentInput::method)};
//     }
//     bool operator==(const PaymentInput&) const = default;
//   };
//
// The order of `fields()` is the member order: the order of the array form and of the writer.
// A member's kind follows from its C++ type (`Kind<T>` below):
//
//   std::string                 text                  "a string"
//   std::int64_t                integer               "i64"
//   std::int32_t, std::uint16_t, std::uint32_t, std::uint64_t   "i32", "u16", "u32", "u64"
//   bool                        boolean               "a boolean"
//   double                      floating-point number "f64" (any JSON number)
//   core::Decimal               exact decimal         JSON string only
//   nlohmann::json              any JSON value, kept unchanged
//   std::optional<T>            null -> none, else read as T
//   std::vector<T>              "a sequence" of T
//   std::map<std::string, T>    "a map" of T, keys in ascending byte order
//   a record                    "struct <record_name>", object or array form
//   an enumeration              "string or map" (declare `EnumTraits<E>`)
//
// `field(name, ptr, required)` marks a member whose key must be present ("missing field `x`"),
// and whose element an array form must hold ("invalid length 1, expected struct X with 2
// elements"); `required_in_array` asks only the latter. Every other absent member keeps its
// default. A type declared elsewhere (core::Discount) becomes a record by specialising
// `RecordTraits<T>` instead. New kinds are added by specialising `Kind<T>` with
// `read(const nlohmann::json&) -> Read<T>` and `write(std::string&, const T&)`.
//
// Writing (`to_compact_json`): one JSON object without spaces, every member present in member
// order, none as null; a stored record read back with `read_record` is the same record. A
// sequence (of records, texts, …) is written the same way, element by element.
//
// Command arguments are read by key with `read_arg<T>` / `read_opt_arg<T>` (args.hpp).
//
// Reading (`read_record<T>`): an object's keys are visited in ascending byte order (the order
// nlohmann::json holds them in), so the first failure reported is that of the smallest key;
// keys that are not member names are skipped unread. An array gives the members in order; a
// shorter one leaves the rest at their defaults, a longer one fails after its first elements
// were read. Any other value fails with the record's expectation. Only the first failure is
// reported, as one of the texts below; a reader never throws.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/core/decimal.hpp"
#include "tally/store/row.hpp"

namespace tally::records {

// The result of every reader: the value, or the failure text.
template <class T>
using Read = std::expected<T, std::string>;

// ---- Texts of reading failures ------------------------------------------------------------

// How a found value is named inside a failure: "null", "boolean `true`", "integer `5`",
// "floating point `7.0`", "string \"x\"", "sequence", "map".
std::string describe_value(const nlohmann::json& value);
// "string " and the text in double quotes, with \" \\ \n \r \t and \u{1b} for other controls.
std::string describe_string(std::string_view text);
// The shortest plain decimal text that reads back as the same double, ".0" added when whole.
std::string plain_float_text(double value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"; `found` is already a description.
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length {length}, expected {expected}"
std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `{name}`"
std::string missing_field(std::string_view name);
// "unknown variant `{variant}`, expected `a` or `b`" (one value: "`a`"; more: "one of `a`, `b`, `c`")
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> values);

// ---- Writing --------------------------------------------------------------------------------

// A JSON string, written as the store writes its rows' text.
using store::write_json_string;
// A JSON number in the shortest form that reads back to the same double: decimal notation with
// ".0" for whole numbers, exponent form for very large or small magnitudes; null when not finite.
void write_json_float(std::string& out, double value);

// ---- Kinds ----------------------------------------------------------------------------------

template <class T>
struct Kind;  // specialised per member type below (and by users for new kinds)

// Enumerations: specialise with the value texts in the order of the enumerators, whose
// underlying values must be 0, 1, 2 …:
//   template <> struct EnumTraits<PriceMode> {
//     static constexpr std::array<std::string_view, 2> names{"exclusive", "inclusive"};
//   };
template <class E>
struct EnumTraits;

template <class E>
concept Enumeration = std::is_enum_v<E> && requires { EnumTraits<E>::names; };

template <Enumeration E>
constexpr std::string_view enum_text(E value) {
  return EnumTraits<E>::names[static_cast<std::size_t>(value)];
}

// The value whose text is exactly `text`, or none: for texts that are checked with a refusal of
// their own instead of the reader's "unknown variant".
template <Enumeration E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  for (std::size_t i = 0; i < EnumTraits<E>::names.size(); ++i)
    if (EnumTraits<E>::names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

// Whether a member's key (or its element of the array form) must be present.
enum class Presence {
  optional,           // absent: the member keeps its default
  required,           // absent key: "missing field `x`"; short array: "invalid length …"
  required_in_array,  // optional by key, but the array form must reach it
};
inline constexpr Presence required = Presence::required;
inline constexpr Presence required_in_array = Presence::required_in_array;

// One member of a record: its key, where it lives, and whether it must be present.
template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
  Presence presence = Presence::optional;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member, Presence presence = Presence::optional) {
  return {name, member, presence};
}

// Where a record's name and member table come from: the type's own `record_name` and
// `fields()`, or a specialisation of RecordTraits for a type declared elsewhere:
//   template <> struct RecordTraits<core::Discount> {
//     static constexpr std::string_view name = "Discount";
//     static constexpr auto fields() { return std::tuple{field("kind", &core::Discount::kind), …}; }
//   };
template <class T>
struct RecordTraits;

template <class T>
  requires requires {
    { T::record_name } -> std::convertible_to<std::string_view>;
    T::fields();
  }
struct RecordTraits<T> {
  static constexpr std::string_view name = T::record_name;
  static constexpr auto fields() { return T::fields(); }
};

template <class T>
concept Record = requires {
  { RecordTraits<T>::name } -> std::convertible_to<std::string_view>;
  RecordTraits<T>::fields();
};

template <Record T>
[[nodiscard]] Read<T> read_record(const nlohmann::json& value);
template <Record T>
void write_record(std::string& out, const T& record);

// The compact member-order JSON text of a record (no spaces, every member present).
template <Record T>
std::string to_compact_json(const T& record) {
  std::string out;
  write_record(out, record);
  return out;
}

// The compact JSON text of any value the writer knows: a sequence of records, of texts, …
template <class T>
std::string to_compact_json(const T& value);

// ---- Kind specialisations -------------------------------------------------------------------

template <>
struct Kind<std::string> {
  [[nodiscard]] static Read<std::string> read(const nlohmann::json& v) {
    if (v.is_string()) return v.get_ref<const std::string&>();
    return std::unexpected(invalid_type(v, "a string"));
  }
  static void write(std::string& out, const std::string& v) { write_json_string(out, v); }
};

template <>
struct Kind<std::int64_t> {
  [[nodiscard]] static Read<std::int64_t> read(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(invalid_value("integer `" + std::to_string(u) + "`", "i64"));
      return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::unexpected(invalid_type(v, "i64"));
  }
  static void write(std::string& out, std::int64_t v) { out += std::to_string(v); }
};

// Narrower and unsigned integers (a port as u16, a count as u64): a JSON integer inside the
// type's range; outside it "invalid value: integer `{}`, expected u16", and any other kind,
// floating-point numbers included, "invalid type: {}, expected u16".
template <class T>
  requires(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
           std::is_same_v<T, std::uint64_t>)
struct Kind<T> {
  static constexpr std::string_view type_name = std::is_same_v<T, std::int32_t>    ? "i32"
                                                : std::is_same_v<T, std::uint16_t> ? "u16"
                                                : std::is_same_v<T, std::uint32_t> ? "u32"
                                                                                   : "u64";
  [[nodiscard]] static Read<T> read(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value("integer `" + std::to_string(u) + "`", type_name));
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return std::unexpected(invalid_value("integer `" + std::to_string(i) + "`", type_name));
      return static_cast<T>(i);
    }
    return std::unexpected(invalid_type(v, type_name));
  }
  static void write(std::string& out, T v) { out += std::to_string(v); }
};

template <>
struct Kind<bool> {
  [[nodiscard]] static Read<bool> read(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(invalid_type(v, "a boolean"));
  }
  static void write(std::string& out, bool v) { out += v ? "true" : "false"; }
};

template <>
struct Kind<double> {
  [[nodiscard]] static Read<double> read(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    return std::unexpected(invalid_type(v, "f64"));
  }
  static void write(std::string& out, double v) { write_json_float(out, v); }
};

// Any JSON value, kept as it is (null included).
template <>
struct Kind<nlohmann::json> {
  [[nodiscard]] static Read<nlohmann::json> read(const nlohmann::json& v) { return v; }
  static void write(std::string& out, const nlohmann::json& v) {
    // Invalid UTF-8 is replaced, not thrown on: a stored text must never stop a write.
    out += store::dump_json(v);
  }
};

// An exact decimal travels as a JSON string ("2.50", "1e2"); a JSON number is refused so that no
// value ever passes through binary floating point. The scale written is kept.
[[nodiscard]] Read<core::Decimal> deserialize_decimal(const nlohmann::json& value);

template <>
struct Kind<core::Decimal> {
  [[nodiscard]] static Read<core::Decimal> read(const nlohmann::json& v) { return deserialize_decimal(v); }
  static void write(std::string& out, const core::Decimal& v) { write_json_string(out, v.to_string()); }
};

template <class T>
struct Kind<std::optional<T>> {
  [[nodiscard]] static Read<std::optional<T>> read(const nlohmann::json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Kind<T>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>{std::move(*r)};
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) Kind<T>::write(out, *v);
    else out += "null";
  }
};

template <class T>
struct Kind<std::vector<T>> {
  [[nodiscard]] static Read<std::vector<T>> read(const nlohmann::json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto r = Kind<T>::read(element);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
  static void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      Kind<T>::write(out, v[i]);
    }
    out += ']';
  }
};

template <class T>
struct Kind<std::map<std::string, T>> {
  [[nodiscard]] static Read<std::map<std::string, T>> read(const nlohmann::json& v) {
    if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, element] : v.items()) {
      auto r = Kind<T>::read(element);
      if (!r) return std::unexpected(std::move(r.error()));
      out.emplace(key, std::move(*r));
    }
    return out;
  }
  static void write(std::string& out, const std::map<std::string, T>& v) {
    out += '{';
    bool first = true;
    for (const auto& [key, element] : v) {
      if (!first) out += ',';
      first = false;
      write_json_string(out, key);
      out += ':';
      Kind<T>::write(out, element);
    }
    out += '}';
  }
};

template <Enumeration E>
struct Kind<E> {
  static constexpr auto& names = EnumTraits<E>::names;

  [[nodiscard]] static Read<E> match(std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == text) return static_cast<E>(i);
    return std::unexpected(unknown_variant(text, std::span<const std::string_view>(names)));
  }

  // A value text, or the map form {"value": null}.
  [[nodiscard]] static Read<E> read(const nlohmann::json& v) {
    if (v.is_string()) return match(v.get_ref<const std::string&>());
    if (v.is_object()) {
      if (v.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
      const auto it = v.begin();
      auto r = match(it.key());
      if (!r) return r;
      if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit"));
      return r;
    }
    return std::unexpected(invalid_type(v, "string or map"));
  }
  static void write(std::string& out, E v) { write_json_string(out, enum_text(v)); }
};

template <Record T>
struct Kind<T> {
  [[nodiscard]] static Read<T> read(const nlohmann::json& v) { return read_record<T>(v); }
  static void write(std::string& out, const T& v) { write_record(out, v); }
};

// ---- The record reader and writer -----------------------------------------------------------

namespace detail {

// Calls fn(field, index) for each member in order until it returns true; true when one did.
template <Record T, class Fn>
bool any_field(Fn&& fn) {
  static constexpr auto fields = RecordTraits<T>::fields();
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (fn(std::get<I>(fields), I) || ...);
  }(std::make_index_sequence<std::tuple_size_v<std::remove_const_t<decltype(fields)>>>{});
}

// Reads `value` into member `f` of `out`; false (with `error` set) when it fails.
template <class R, class M>
bool read_member(R& out, const Field<R, M>& f, const nlohmann::json& value, std::string& error) {
  auto r = Kind<M>::read(value);
  if (!r) {
    error = std::move(r.error());
    return false;
  }
  out.*(f.member) = std::move(*r);
  return true;
}

}  // namespace detail

template <Record T>
[[nodiscard]] Read<T> read_record(const nlohmann::json& value) {
  constexpr std::size_t count = std::tuple_size_v<decltype(RecordTraits<T>::fields())>;
  T out{};
  std::string error;
  bool ok = true;

  if (value.is_object()) {
    std::array<bool, count> seen{};
    for (const auto& [key, member_value] : value.items()) {
      // A key that names no member is skipped without looking at its value.
      detail::any_field<T>([&](const auto& f, std::size_t i) {
        if (f.name != key) return false;
        seen[i] = true;
        ok = detail::read_member(out, f, member_value, error);
        return true;
      });
      if (!ok) return std::unexpected(std::move(error));
    }
    // Required members are checked only after every present member was read, so a present
    // member that fails is reported before an absent one.
    detail::any_field<T>([&](const auto& f, std::size_t i) {
      if (f.presence != Presence::required || seen[i]) return false;
      error = missing_field(f.name);
      return true;
    });
    if (!error.empty()) return std::unexpected(std::move(error));
    return out;
  }

  if (value.is_array()) {
    const std::size_t length = value.size();
    detail::any_field<T>([&](const auto& f, std::size_t i) {
      if (i >= length) return true;
      ok = detail::read_member(out, f, value[i], error);
      return !ok;
    });
    if (!ok) return std::unexpected(std::move(error));
    if (length > count) return std::unexpected(invalid_length(length, "fewer elements in array"));
    const bool short_of_required = detail::any_field<T>(
        [&](const auto& f, std::size_t i) { return i >= length && f.presence != Presence::optional; });
    if (short_of_required)
      return std::unexpected(invalid_length(
          length, "struct " + std::string(RecordTraits<T>::name) + " with " + std::to_string(count) + " elements"));
    return out;
  }

  return std::unexpected(invalid_type(value, "struct " + std::string(RecordTraits<T>::name)));
}

template <class T>
std::string to_compact_json(const T& value) {
  std::string out;
  Kind<T>::write(out, value);
  return out;
}

template <Record T>
void write_record(std::string& out, const T& record) {
  static constexpr auto fields = RecordTraits<T>::fields();
  out += '{';
  std::apply(
      [&](const auto&... f) {
        bool first = true;
        auto one = [&](const auto& fd) {
          if (!first) out += ',';
          first = false;
          write_json_string(out, fd.name);
          out += ':';
          using M = std::remove_cvref_t<decltype(record.*(fd.member))>;
          Kind<M>::write(out, record.*(fd.member));
        };
        (one(f), ...);
      },
      fields);
  out += '}';
}

}  // namespace tally::records
