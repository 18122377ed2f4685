// Texts of the data layer's errors.
#include "tally/store/error.hpp"

namespace tally::store {

std::string DbError::text() const {
  switch (kind_) {
    case Kind::database: return "database error: " + detail_;
    case Kind::data: return "data error: " + detail_;
    case Kind::not_found: return "not found";
    case Kind::message: return detail_;
  }
  return detail_;
}

}  // namespace tally::store
