// The window of a long list and its reply.
#include "tally/books/list_window.hpp"

#include <algorithm>

namespace tally::books {

// Offset and count are clamped in turn, so a negative or too large value shortens or empties the
// window instead of moving the iterators out of range: with 10 rows, offset 8 and count 5 give
// first 8 and last 10.
std::vector<std::size_t> window_rows(const ListWindow& window, std::span<const std::size_t> order) {
  const auto size = static_cast<std::int64_t>(order.size());
  const std::int64_t first = std::clamp<std::int64_t>(window.offset, 0, size);
  const std::int64_t last = first + std::clamp<std::int64_t>(window.count, 0, size - first);
  return {order.begin() + first, order.begin() + last};
}

store::JsonText write_list_window(std::size_t count, std::optional<bool> more, nlohmann::json sums, store::JsonText rows,
                                  nlohmann::json head) {
  head["count"] = count;
  head["sums"] = std::move(sums);
  if (more) head["more"] = *more;
  return store::write_object_with(head, {{"rows", std::move(rows)}});
}

}  // namespace tally::books
