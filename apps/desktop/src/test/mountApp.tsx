// The whole page on a fake bridge, as the screen tests start it: a fresh query cache, the route
// given, and the start-up commands answered unless the test answers them itself.
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { createQueryClient } from "../shell/query";
import { AppRoot } from "../shell/routes";
import { businessRow, installBridge, REFERENCE, type FakeBridge, type Handler } from "../shell/fakeBridge";

/** A `bootstrap` reply: by default one business, "Alpha" (id 1), which is the active one. */
export function bootReply(businesses: Record<string, unknown>[] = [businessRow(1, "Alpha")], appSettings: Record<string, unknown> = { active_business_id: 1 }) {
  return { app_settings: appSettings, businesses, data_dir: "/d", platform: "linux", version: "1.0.1" };
}

/** Renders the page at `hash` (the current one when none is given) on the bridge installed before. */
export function renderApp(hash?: string) {
  if (hash !== undefined) window.location.hash = hash;
  return render(
    <QueryClientProvider client={createQueryClient()}>
      <AppRoot />
    </QueryClientProvider>,
  );
}

/** Renders the page at `hash`; `bootstrap` and `reference_data` answer `bootReply()` and `REFERENCE` unless `handlers` hold them. */
export function mountApp(hash: string, handlers: Record<string, Handler> = {}): FakeBridge {
  const bridge = installBridge({ bootstrap: () => bootReply(), reference_data: () => REFERENCE, ...handlers });
  renderApp(hash);
  return bridge;
}
