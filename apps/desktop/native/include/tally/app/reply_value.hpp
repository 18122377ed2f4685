// The value a command replies with: a sorted-key JSON value (maps, row objects), a record
// written member by member whose member order must reach the page as it was written, or the
// text of a long list written straight from its rows.
// Header-only, so that the back end and both hosts share it without linking to each other.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace tally::app {

class ReplyValue {
public:
  using Sorted = nlohmann::json;
  using Ordered = nlohmann::ordered_json;

  // null
  ReplyValue() = default;

  // A record whose members keep the order they were written in.
  ReplyValue(Ordered value) : value_(std::in_place_index<1>, std::move(value)) {}

  // Anything nlohmann::json is built from (json, null, a text, a number, ...), held without a copy
  // when it already is a json. Implicit, so that `return json(...)` and `reply(false, "text")` read
  // as they always have.
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, ReplyValue> &&
             !std::same_as<std::remove_cvref_t<T>, Ordered> && std::is_constructible_v<Sorted, T>)
  ReplyValue(T&& value) : value_(std::in_place_index<0>, std::forward<T>(value)) {}

  // JSON text already written as dump() would write it (only a successful reply is one).
  struct Text {
    std::string json;
  };
  ReplyValue(Text text) : value_(std::in_place_index<2>, std::move(text)) {}

  // The held value of either kind; null when it is of another kind.
  const Sorted* sorted() const { return std::get_if<0>(&value_); }
  const Ordered* ordered() const { return std::get_if<1>(&value_); }
  const Text* text() const { return std::get_if<2>(&value_); }

  // The value as a sorted-key json, for callers inside the program (tests, benchmarks) that read
  // members by name; an ordered record loses its member order here.
  Sorted to_json() && {
    if (auto* v = std::get_if<0>(&value_)) return std::move(*v);
    if (auto* t = std::get_if<2>(&value_)) return Sorted::parse(t->json);
    return Sorted(std::get<1>(value_));
  }

  // Compact JSON text, as the hosts send it: not ASCII-escaped, invalid UTF-8 replaced by U+FFFD.
  std::string dump() const {
    if (auto* t = std::get_if<2>(&value_)) return t->json;
    if (auto* v = std::get_if<0>(&value_)) return v->dump(-1, ' ', false, Sorted::error_handler_t::replace);
    return std::get<1>(value_).dump(-1, ' ', false, Sorted::error_handler_t::replace);
  }

private:
  std::variant<Sorted, Ordered, Text> value_;
};

}  // namespace tally::app
