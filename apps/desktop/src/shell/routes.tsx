// The route table: each path and the screen it shows.
import type { QueryClient } from "@tanstack/react-query";
import { useEffect, useState, type ComponentType, type ReactNode } from "react";
import { Toaster } from "sonner";
import { getCustomer } from "../api/customers";
import { preloadLanguages, useT } from "../i18n";
import { CustomerList } from "../customers/CustomerList";
import { CustomerView } from "../customers/CustomerView";
import { DashboardPage, prefetchDashboard } from "../dashboard/DashboardPage";
import { DocumentListPage } from "../documents/DocumentListPage";
import { DocumentView } from "../documents/DocumentView";
import { ItemList } from "../items/ItemList";
import { PaymentsPage } from "../payments/PaymentsPage";
import { RecurringList } from "../recurring/RecurringList";
import { LoadingBlock } from "../ui";
import { activeBusiness, AppProvider, useApp } from "./app";
import { AppFrame } from "./frame";
import { lazyComponent } from "./lazyComponent";
import { LeavePrompt } from "./leave";
import { prefetchCommand } from "./query";
import { matchPath, navigate, parseRoute, RouterProvider, useRoute, type Route } from "./router";
import type { Bootstrap } from "./types";
import { useAutoUpdateCheck } from "./updates";

// The dashboard, the lists and the pages they open come with the page's first script; the editors,
// settings, reports, statements, expenses and onboarding are loaded apart, so that the first
// screen is drawn without evaluating them. Once it is, they are loaded while the page is idle, so
// that later the first visit of each is as quick as the next; so are the other languages' texts.
const lazyLoads: (() => Promise<unknown>)[] = [];
function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const screen = lazyComponent(load, <LoadingBlock />);
  lazyLoads.push(screen.preload);
  return screen.Component;
}
const DocumentEditor = lazyScreen(() => import("../documents/DocumentEditor").then((m) => m.DocumentEditor));
const RecurringEditor = lazyScreen(() => import("../recurring/RecurringEditor").then((m) => m.RecurringEditor));
const ExpensesPage = lazyScreen(() => import("../expenses/ExpensesPage").then((m) => m.ExpensesPage));
const StatementsPage = lazyScreen(() => import("../statements/StatementsPage").then((m) => m.StatementsPage));
const ReportsPage = lazyScreen(() => import("../reports/ReportsPage").then((m) => m.ReportsPage));
const SettingsPage = lazyScreen(() => import("../settings/SettingsPage").then((m) => m.SettingsPage));
const OnboardingScreen = lazyScreen(() => import("../onboarding/OnboardingScreen").then((m) => m.OnboardingScreen));

/** Loads the screens kept apart once the first screen has had time to read and draw its data, when
 *  the page has nothing else to do: loaded sooner, they would compete with that screen. */
const PRELOAD_AFTER_MS = 3000;
function usePreloadScreens() {
  useEffect(() => {
    let idle = 0;
    const timer = setTimeout(() => {
      const load = () => {
        lazyLoads.forEach((l) => void l().catch(() => {}));
        preloadLanguages();
      };
      if (typeof window.requestIdleCallback === "function") idle = window.requestIdleCallback(load, { timeout: 2000 });
      else load();
    }, PRELOAD_AFTER_MS);
    return () => {
      clearTimeout(timer);
      if (idle) window.cancelIdleCallback(idle);
    };
  }, []);
}

type Screen = (params: Record<string, string>, route: Route) => ReactNode;

const ROUTES: [string, Screen][] = [
  // The three lists are one page without a key, so search and dates survive a switch.
  ["/invoices", () => <DocumentListPage kind="invoice" />],
  ["/quotes", () => <DocumentListPage kind="quote" />],
  ["/credit-notes", () => <DocumentListPage kind="credit_note" />],
  ["/documents/new", (_p, r) => <DocumentEditor key={`new?${r.query.toString()}`} />],
  ["/documents/:id/edit", (p) => <DocumentEditor key={`edit/${p.id}`} id={Number(p.id)} />],
  ["/documents/:id", (p) => <DocumentView key={p.id} id={Number(p.id)} />],
  ["/customers", () => <CustomerList />],
  ["/customers/:id", (p) => <CustomerView key={p.id} id={Number(p.id)} />],
  ["/items", () => <ItemList />],
  ["/payments", () => <PaymentsPage />],
  ["/recurring", () => <RecurringList />],
  ["/recurring/new", () => <RecurringEditor key="new" />],
  ["/recurring/:id", (p) => <RecurringEditor key={p.id} id={Number(p.id)} />],
  ["/expenses", () => <ExpensesPage />],
  // Keyed by the customer, so the customer page's button starts a fresh statement each time.
  ["/statements", (_p, r) => <StatementsPage key={r.query.get("customer") ?? ""} />],
  ["/reports", () => <ReportsPage />],
  ["/settings", () => <SettingsPage />],
];

const dashboard: Screen = () => <DashboardPage />;

/** The screen for a path: the first matching row, else the dashboard. */
export function screenFor(route: Route): ReactNode {
  for (const [pattern, screen] of ROUTES) {
    const params = matchPath(pattern, route.path);
    if (params) return screen(params, route);
  }
  return dashboard({}, route);
}

type FirstRead = (params: Record<string, string>, businessId: number, client: QueryClient) => Promise<void>;

// The read a screen shows first, for the screens whose read is worth starting before the frame is
// drawn (the dashboard's is below): the page opened on one of them asks it as soon as the start-up
// reply names the business, so that the answer travels while the frame is drawn (the screen's
// query then takes it).
const FIRST_READS: [string, FirstRead][] = [
  ["/customers/:id", (p, businessId, client) => prefetchCommand(client, getCustomer, { business_id: businessId, id: Number(p.id) })],
];

/** As the page starts, the first read of the screen it opens on goes out with the start-up data's. */
function readFirstScreen(boot: Bootstrap, client: QueryClient): Promise<void> | void {
  const path = parseRoute(window.location.hash).path;
  for (const [pattern, read] of FIRST_READS) {
    const params = matchPath(pattern, path);
    if (!params) continue;
    const business = activeBusiness(boot);
    return business ? read(params, business.id, client) : undefined;
  }
  const onDashboard = path !== "/onboarding" && !ROUTES.some(([pattern]) => matchPath(pattern, path));
  if (onDashboard) return prefetchDashboard(client, boot);
}

export function AppRoutes() {
  useAutoUpdateCheck();
  usePreloadScreens();
  const { boot } = useApp();
  const route = useRoute();
  const none = boot.businesses.length === 0;
  const onboarding = route.path === "/onboarding";

  useEffect(() => {
    if (none && !onboarding) navigate("/onboarding", true);
  }, [none, onboarding]);

  if (none || onboarding) return <OnboardingScreen />;
  return <AppFrame>{screenFor(route)}</AppFrame>;
}

/** Follows the "dark" class that the application context sets, so toasts match the page. */
function useDarkClass(): boolean {
  const root = document.documentElement;
  const [dark, setDark] = useState(() => root.classList.contains("dark"));
  useEffect(() => {
    const observer = new MutationObserver(() => setDark(root.classList.contains("dark")));
    observer.observe(root, { attributes: true, attributeFilter: ["class"] });
    return () => observer.disconnect();
  }, [root]);
  return dark;
}

export function AppRoot() {
  const t = useT();
  const dark = useDarkClass();
  return (
    <>
      <RouterProvider>
        <AppProvider fallback={<LoadingBlock />} onBoot={readFirstScreen}>
          <AppRoutes />
        </AppProvider>
      </RouterProvider>
      <LeavePrompt />
      <Toaster
        theme={dark ? "dark" : "light"}
        position="bottom-right"
        offset={{ bottom: 76, right: 20 }}
        richColors
        closeButton
        customAriaLabel={t("app.notifications", "Notifications (Alt+T)")}
        toastOptions={{ closeButtonAriaLabel: t("app.close_notification", "Close notification") }}
      />
    </>
  );
}
