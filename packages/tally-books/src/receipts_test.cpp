// Which stored paths deleting an expense may remove: only the shape of a receipt the program
// copied for that business.
#include <gtest/gtest.h>

#include "tally/books/receipts.hpp"

namespace tally::books {
namespace {

TEST(Receipts, OnlyAReceiptOfTheSameBusinessIsItsOwn) {
  struct Case {
    const char* rel;
    bool own;
  };
  constexpr Case cases[] = {
      {"receipts/3-1718000000000.pdf", true},
      {"receipts/3-1718000000000.bin", true},
      {"receipts/3-1718000000000.", true},      // stored from a name ending in a dot
      {"receipts/13-1718000000000.pdf", false},  // business 13
      {"receipts/3-.pdf", false},
      {"receipts/3-17x.pdf", false},
      {"receipts/3-1718000000000", false},
      {"receipts/3-1718000000000.a/b", false},
      {"receipts/3-1718000000000.a\\b", false},
      {"receipts/3-1.tar.gz", false},
      {"logos/business-3-1718000000.png", false},
      {"receipts/../logos/3-1.png", false},
      {"./receipts/3-1.pdf", false},
      {"/receipts/3-1.pdf", false},
      {"", false},
  };
  for (auto [rel, own] : cases) EXPECT_EQ(is_own_receipt_path(rel, 3), own) << rel;
}

}  // namespace
}  // namespace tally::books
