// Refused: pdf and mail sit side by side.
#include "tally/books/document_view.hpp"
#include "tally/mail/compose.hpp"
