// Refused: above books, no source runs SQL of its own.
#include "tally/pdf/engine.hpp"
void count(sqlite3* db) { sqlite3_exec(db, "SELECT 1", nullptr, nullptr, nullptr); }
