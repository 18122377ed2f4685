// The application takes no arguments; start-up does everything.
#include "start.hpp"

int main() { tally::shell::start(); }
