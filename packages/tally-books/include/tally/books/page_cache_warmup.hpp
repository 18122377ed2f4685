// Reading the pages the first dashboard needs into the connection's page cache ahead of it.
#pragma once

#include <functional>

#include "tally/books/dashboard.hpp"
#include "tally/store/db.hpp"

namespace tally::books {

// The first dashboard after start-up would read every page it needs into an empty page cache, which
// at a hundred thousand documents costs it several times its warm time. These are the pages:
// the dashboard's figures index, the payments with the documents of the series' months (the
// received figures join them), and the expenses. Only those: the lists and the document page read
// their own pages when they are opened, so the cache does not take more memory than the first
// screen needs. Each slice holds the lock for a few milliseconds, so that a command arriving
// meanwhile waits at most that long. Last, each business's dashboard is computed into `dashboards`
// over the pages just read, so that the first call finds it kept. It only reads, and it stops at
// the first failure, or as soon as `stopping` answers true, as nothing depends on it.
void warm_page_cache(store::Db& db, DashboardCache& dashboards, const std::function<bool()>& stopping);

}  // namespace tally::books
