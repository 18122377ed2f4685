// The route table: each path and the screen it shows.
import { useEffect, useState, type ReactNode } from "react";
import { Toaster } from "sonner";
import { useT } from "../i18n";
import { CustomerList } from "../customers/CustomerList";
import { CustomerView } from "../customers/CustomerView";
import { DashboardPage } from "../dashboard/DashboardPage";
import { DocumentEditor } from "../documents/DocumentEditor";
import { DocumentListPage } from "../documents/DocumentListPage";
import { DocumentView } from "../documents/DocumentView";
import { ExpensesPage } from "../expenses/ExpensesPage";
import { ItemList } from "../items/ItemList";
import { OnboardingScreen } from "../onboarding/OnboardingScreen";
import { PaymentsPage } from "../payments/PaymentsPage";
import { RecurringEditor } from "../recurring/RecurringEditor";
import { RecurringList } from "../recurring/RecurringList";
import { ReportsPage } from "../reports/ReportsPage";
import { SettingsPage } from "../settings/SettingsPage";
import { StatementsPage } from "../statements/StatementsPage";
import { LoadingBlock } from "../ui";
import { AppProvider, useApp } from "./app";
import { AppFrame } from "./frame";
import { LeavePrompt } from "./leave";
import { matchPath, navigate, RouterProvider, useRoute, type Route } from "./router";
import { useAutoUpdateCheck } from "./updates";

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

export function AppRoutes() {
  useAutoUpdateCheck();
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
        <AppProvider fallback={<LoadingBlock />}>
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
