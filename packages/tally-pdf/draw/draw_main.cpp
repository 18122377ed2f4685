// tallyvane-pdf-draw <px_per_pt>: reads a PDF on standard input and draws its first page as a
// preview does, then exits. The engine runs it to see what a logo costs to draw, under limits of
// CPU time and memory that it sets on this process from outside; a drawing past them ends here,
// never in the program.
//
// Exit status: 0 drawn, 1 wrong arguments, 2 the input is no readable PDF, 3 the page could not be
// drawn (cairo's out of memory among others). Killed by a signal: past a limit.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "page_raster.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  char* end = nullptr;
  const float px_per_pt = std::strtof(argv[1], &end);
  if (end == argv[1] || *end != '\0' || !(px_per_pt > 0)) return 1;

  std::vector<char> pdf;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return 2;
    }
    pdf.insert(pdf.end(), buffer, buffer + n);
  }
  // Everything is released although the process ends: the sanitized build checks it for leaks.
  GBytes* bytes = g_bytes_new_static(pdf.data(), pdf.size());
  PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
  if (!doc) {
    g_bytes_unref(bytes);
    return 2;
  }
  const bool drawn = tally::pdf::raster::draw_page(doc, 0, px_per_pt).has_value();
  g_object_unref(doc);
  g_bytes_unref(bytes);
  return drawn ? 0 : 3;
}
