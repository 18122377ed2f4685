// Runs inside the page (Chromium through Playwright, or the real window's web view) and times
// what a user does with the long lists. Each step returns its figures; a figure ends once the
// browser has painted the frame that shows the result (a task queued from the next animation
// frame runs after that frame's paint). Defines window.__listsProbe.
(() => {
  const now = () => performance.now();
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const nodes = () => document.getElementsByTagName("*").length;

  // Resolves once `test()` holds, checked after every change of the page (and every 50 ms).
  function until(test, what, limitMs = 60000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        let value;
        try {
          value = test();
        } catch {
          value = null;
        }
        if (!value) return false;
        observer.disconnect();
        clearInterval(timer);
        clearTimeout(limit);
        resolve(value);
        return true;
      };
      const observer = new MutationObserver(check);
      const timer = setInterval(check, 50);
      const limit = setTimeout(() => {
        observer.disconnect();
        clearInterval(timer);
        reject(new Error(`timed out waiting for ${what}`));
      }, limitMs);
      observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
      check();
    });
  }

  const rowsOf = (testid) => document.querySelectorAll(`[data-testid="${testid}"] tbody tr:not([aria-hidden])`);
  const busy = () => document.querySelector('[role="status"][aria-busy="true"]') !== null;
  const dashboardShown = async () => {
    await until(() => document.querySelector('[data-testid="dashboard"]') && !busy(), "the dashboard");
    await frame();
  };
  const searchField = () => document.querySelector('input[type="search"]');
  // The field's new text as the page hears it from a typed key: an input event after the change.
  const setSearchText = (field, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };

  let typing = null;

  window.__listsProbe = {
    /** The application frame is up and the dashboard drawn, as the user sees it before the
     * first click (a command still running would be timed as part of the next step). */
    async ready() {
      const start = now();
      await until(() => document.querySelector('[data-testid="business-switcher"]'), "the application frame");
      await dashboardShown();
      const dashboardMs = now() - start;
      // On the wall clock, for a runner that knows when it started the window.
      const dashboardPaintedAt = performance.timeOrigin + now();
      // The chart is drawn after the figures: the steps after this one, and the memory read as
      // this one ends, count it.
      await until(() => !document.querySelector('[data-testid="recent-documents"]') || document.querySelector('[data-testid="monthly-chart"] .recharts-surface'), "the chart");
      await frame();
      return { nodes: nodes(), dashboardMs, dashboardPaintedAt };
    },

    /** From the route change to the painted frame with the first invoice rows. */
    async openInvoices() {
      const start = now();
      window.location.hash = "#/invoices";
      await until(() => rowsOf("document-list").length > 0, "the invoice rows");
      await frame();
      const ms = now() - start;
      return { ms, drawnRows: rowsOf("document-list").length, nodes: nodes(), cut: !!document.querySelector('[data-testid="list-cut"]') };
    },

    /** Focuses the search field and listens for the next key: its echo and the results it brings. */
    armTyping() {
      const field = searchField();
      if (!field) throw new Error("no search field");
      field.focus();
      const t = { keyAt: null, echoAt: null, sentAt: null, frames: 0 };
      let counting = false;
      const countFrames = () => {
        if (!counting) return;
        t.frames++;
        requestAnimationFrame(countFrames);
      };
      field.addEventListener(
        "keydown",
        (e) => {
          // The event's own time stamp is when the system made it: waiting in the queue counts.
          t.keyAt = e.timeStamp > 0 && e.timeStamp <= now() ? e.timeStamp : now();
          counting = true;
          requestAnimationFrame(countFrames);
        },
        { once: true, capture: true },
      );
      // The echo is the first frame painted once the page has handled the key's input event
      // (the field's value itself changes before any handler runs, so it tells nothing).
      t.echo = new Promise((resolve) => field.addEventListener("input", resolve, { once: true })).then(async () => {
        await frame();
        t.echoAt = now();
        t.echoFrames = t.frames;
      });
      // The list is asked once typing pauses; the busy mark shows while the answer is out.
      t.results = until(() => busy() && (t.sentAt = now()), "the search request", 10000).then(async () => {
        await until(() => !busy() && rowsOf("document-list").length > 0, "the search results", 60000);
        await frame();
        counting = false;
        return now();
      });
      typing = t;
      return true;
    },

    /** The figures of the key pressed after armTyping. */
    async typed() {
      const t = typing;
      if (!t) throw new Error("armTyping first");
      await t.echo;
      const doneAt = await t.results;
      typing = null;
      return {
        echoMs: t.echoAt - t.keyAt,
        echoFrames: t.echoFrames,
        resultsAfterKeyMs: doneAt - t.keyAt,
        resultsAfterPauseMs: doneAt - t.sentAt,
        pauseMs: t.sentAt - t.keyAt,
        drawnRows: rowsOf("document-list").length,
        nodes: nodes(),
      };
    },

    /** A key as the page sees it, for a host with no keyboard to drive (the real window): the
     * key event, then the field's new value as an input event. */
    typeSynthetic(ch) {
      const field = searchField();
      field.dispatchEvent(new KeyboardEvent("keydown", { key: ch, bubbles: true }));
      setSearchText(field, field.value + ch);
    },

    /** The part of each step that is the reply alone: the same reads asked of the bridge straight
     * from the page (back end, transport and JSON parse), warm, each the best of three. The lists
     * are asked as the screens ask them: their first window of rows, with the list's length and sums. */
    async replies() {
      const bridge = window.__TALLYVANE__;
      const boot = await bridge.invoke("bootstrap", {});
      const stored = boot.app_settings.active_business_id;
      const businessId = boot.businesses.some((b) => b.id === stored) ? stored : boot.businesses[0].id;
      const year = new Date().getFullYear() - 1;
      const firstWindow = { offset: 0, count: 100 };
      const list = (search) => ({ business_id: businessId, filter: { kind: "invoice", search, status: null, from: null, to: null }, window: firstWindow });
      const reads = {
        invoices: ["list_documents", list("")],
        search: ["list_documents", list("1")],
        payments: ["list_payments", { business_id: businessId, from: `${year}-01-01`, to: `${year}-12-31`, window: firstWindow }],
      };
      const out = {};
      for (const [name, [cmd, args]] of Object.entries(reads)) {
        const times = [];
        for (let i = 0; i < 3; i++) {
          const start = now();
          await bridge.invoke(cmd, args);
          times.push(now() - start);
        }
        out[name] = { first: times[0], best: Math.min(...times) };
      }
      return out;
    },

    /** The page's own part of opening Invoices: away to the dashboard and back while the list's
     * answer is still in the page's cache, so nothing is asked of the back end. */
    async reopenInvoices() {
      window.location.hash = "#/";
      await dashboardShown();
      return this.openInvoices();
    },

    /** Every step in turn, with typed keys made by typeSynthetic. */
    async runAll() {
      const figures = { ready: await this.ready() };
      figures.openInvoices = await this.openInvoices();
      this.armTyping();
      this.typeSynthetic("1");
      figures.typeOne = await this.typed();
      figures.payments = await this.paymentsLastYear();
      figures.replies = await this.replies();
      return figures;
    },

    /** Thirty searches of the invoice list one after another, each read for a second once its
     * rows are drawn, then a pause past the cache's freshness: what the web process keeps. */
    async runSearches() {
      const figures = { ready: await this.ready() };
      figures.openInvoices = await this.openInvoices();
      const field = searchField();
      for (let i = 1; i <= 30; i++) {
        setSearchText(field, String(i));
        await until(() => busy(), "the search request", 10000);
        await until(() => !busy() && rowsOf("document-list").length > 0, "the search results");
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
      await new Promise((resolve) => setTimeout(resolve, 6000));
      figures.searches = 30;
      return figures;
    },

    /** The replies alone as the first reads of a fresh window, then the page's own part. */
    async runColdReplies() {
      const figures = { ready: await this.ready() };
      figures.replies = await this.replies();
      figures.openInvoices = await this.openInvoices();
      figures.reopenInvoices = await this.reopenInvoices();
      return figures;
    },

    /** Opens Payments on its own period first, then times the choice of last year's payments. */
    async paymentsLastYear() {
      window.location.hash = "#/payments";
      await until(() => document.querySelector("#payments-period") && !busy() && document.querySelector('[data-testid="payment-totals"]'), "the payments page");
      await until(() => !document.querySelector('[role="status"][aria-busy="true"]') && (rowsOf("payment-list").length > 0 || document.body.textContent.includes("No payments")), "the first period");
      const select = document.querySelector("#payments-period");
      const before = document.querySelector('[data-testid="payment-totals"]').textContent;
      const start = now();
      const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
      setter.call(select, "last_year");
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await until(
        () => !busy() && rowsOf("payment-list").length > 0 && document.querySelector('[data-testid="payment-totals"]').textContent !== before,
        "last year's payments",
      );
      await frame();
      const ms = now() - start;
      return { ms, drawnRows: rowsOf("payment-list").length, nodes: nodes() };
    },
  };
})();
