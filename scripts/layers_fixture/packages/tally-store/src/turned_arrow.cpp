// Refused: store sits below books.
#include "tally/store/db.hpp"
#include "tally/books/customers.hpp"
