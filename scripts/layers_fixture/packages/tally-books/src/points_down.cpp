// Allowed: books uses store and core.
#include "tally/books/customers.hpp"
#include "tally/store/query.hpp"
#include "tally/core/money.hpp"
