// Allowed: a test may seed and inspect tables directly.
#include "tally/store/query.hpp"
void seed(sqlite3* db) { sqlite3_exec(db, "DELETE FROM documents", nullptr, nullptr, nullptr); }
