// A window of a long list: the rows a screen shows of it, sent with what the screen shows of the
// whole list (its length and its sums), so that a list of thousands of rows is never sent whole
// to draw one screenful. The list commands take it as their optional `window` argument; without
// it they answer the whole list as before.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/records/records.hpp"
#include "tally/store/row.hpp"

namespace tally::books {

using records::required;
using records::field;

struct ListWindow {
  std::int64_t offset = 0;  // the first row wanted, counted from 0; below 0 reads as 0
  std::int64_t count = 0;   // the most rows wanted; below 0 reads as 0

  static constexpr std::string_view record_name = "ListWindow";
  static constexpr auto fields() {
    return std::tuple{field("offset", &ListWindow::offset, required), field("count", &ListWindow::count, required)};
  }
  bool operator==(const ListWindow&) const = default;
};

// The positions in `order` (the list's rows, in list order) that the window covers.
std::vector<std::size_t> window_rows(const ListWindow& window, std::span<const std::size_t> order);

// The reply of a windowed list: {"count": the rows in the list, "more": whether rows beyond the
// list's limit matched (only for a list that has a limit), "rows": the window's row objects,
// "sums": the list's sums}, members in ascending order as every reply has them. `head` adds
// members of the whole list that a list of its own kind sends (none of those names).
store::JsonText write_list_window(std::size_t count, std::optional<bool> more, nlohmann::json sums, store::JsonText rows,
                                  nlohmann::json head = nlohmann::json::object());

}  // namespace tally::books
