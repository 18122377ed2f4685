// The application frame: sidebar (business switcher, navigation, settings and support) and main area.
import {
  ChartColumn,
  TriangleAlert,
  Check,
  ChevronsUpDown,
  FilePen,
  FileText,
  LayoutDashboard,
  Mail,
  Package,
  Plus,
  Receipt,
  ReceiptText,
  Repeat,
  ScrollText,
  Settings,
  Users,
  Wallet,
  type LucideIcon,
} from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { useT } from "../i18n";
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger, mergeClasses } from "../ui";
import { useApp } from "./app";
import { MAIN_SCROLL_ID, navigate, useRoute, type Route } from "./router";
import { SUPPORT_EMAIL, SupportChatButton, useSupportLinks } from "./support";

interface NavEntry {
  route: string;
  key: string;
  label: string;
  icon: LucideIcon;
  segment: string;
}

interface NavGroup {
  key?: string;
  title?: string;
  entries: NavEntry[];
}

export const NAV_GROUPS: NavGroup[] = [
  { entries: [{ route: "/", key: "nav.dashboard", label: "Dashboard", icon: LayoutDashboard, segment: "" }] },
  {
    key: "nav.sales",
    title: "Sales",
    entries: [
      { route: "/invoices", key: "nav.invoices", label: "Invoices", icon: FileText, segment: "invoices" },
      { route: "/quotes", key: "nav.quotes", label: "Quotes", icon: FilePen, segment: "quotes" },
      { route: "/credit-notes", key: "nav.credit_notes", label: "Credit notes", icon: ReceiptText, segment: "credit-notes" },
      { route: "/recurring", key: "nav.recurring", label: "Recurring", icon: Repeat, segment: "recurring" },
      { route: "/payments", key: "nav.payments", label: "Payments", icon: Wallet, segment: "payments" },
    ],
  },
  {
    key: "nav.records",
    title: "Records",
    entries: [
      { route: "/customers", key: "nav.customers", label: "Customers", icon: Users, segment: "customers" },
      { route: "/items", key: "nav.items", label: "Products & services", icon: Package, segment: "items" },
      { route: "/expenses", key: "nav.expenses", label: "Expenses", icon: Receipt, segment: "expenses" },
    ],
  },
  {
    key: "nav.insights",
    title: "Insights",
    entries: [
      { route: "/statements", key: "nav.statements", label: "Statements", icon: ScrollText, segment: "statements" },
      { route: "/reports", key: "nav.reports", label: "Reports", icon: ChartColumn, segment: "reports" },
    ],
  },
];

export const LAST_DOC_KIND_KEY = "tally.lastDocKind";

/** The first path segment whose navigation entry is highlighted for a route. */
export function activeSegment(route: Route): string {
  const first = route.segments[0] ?? "";
  if (first !== "documents") return first;
  let kind = route.query.get("kind");
  if (!kind) {
    try {
      kind = sessionStorage.getItem(LAST_DOC_KIND_KEY);
    } catch {
      kind = null;
    }
  }
  if (kind === "quote") return "quotes";
  if (kind === "credit_note") return "credit-notes";
  return "invoices";
}

function NavLink({ route, icon: Icon, active, children }: { route: string; icon: LucideIcon; active: boolean; children: ReactNode }) {
  return (
    <a
      href={`#${route}`}
      aria-current={active ? "page" : undefined}
      className={mergeClasses(
        "flex items-center gap-2.5 rounded-lg px-2 py-1.5 text-[13px] font-medium text-muted hover:bg-surface-2 hover:text-text",
        active && "bg-brand-50 text-brand-700 hover:bg-brand-50 hover:text-brand-700 dark:bg-brand-900/30 dark:text-brand-200 dark:hover:bg-brand-900/30 dark:hover:text-brand-200",
      )}
    >
      <Icon className="size-4 shrink-0" aria-hidden />
      <span className="truncate">{children}</span>
    </a>
  );
}

export function BusinessSwitcher() {
  const t = useT();
  const { boot, business, businessId, switchBusiness } = useApp();
  return (
    <div className="px-3 pt-3">
      <Menu>
        <MenuTrigger asChild>
          <button
            type="button"
            data-testid="business-switcher"
            className="flex w-full items-center gap-2 rounded-xl p-2 text-left hover:bg-surface-2 focus-visible:ring-2 focus-visible:ring-brand-500/40 focus-visible:outline-none"
          >
            <img src="/logo.svg" alt="" className="size-8 shrink-0" />
            <span className="min-w-0 flex-1 truncate text-[13px] font-semibold">{business?.name ?? "Tallyvane"}</span>
            <ChevronsUpDown className="size-3.5 shrink-0 text-muted" aria-hidden />
          </button>
        </MenuTrigger>
        <MenuContent align="start">
          {boot.businesses.map((b) => (
            <MenuItem
              key={b.id}
              icon={b.id === businessId ? <Check /> : <span />}
              onSelect={() => {
                if (b.id !== businessId) void switchBusiness(b.id);
              }}
            >
              <span className="truncate">{b.name}</span>
            </MenuItem>
          ))}
          <MenuSeparator />
          <MenuItem icon={<Plus />} onSelect={() => navigate("/onboarding?add=1")}>
            {t("business.add", "Add business")}
          </MenuItem>
        </MenuContent>
      </Menu>
    </div>
  );
}

/** Shown while the back end refuses writes because the database file is damaged. */
export function DamagedDatabaseBanner() {
  const t = useT();
  const { boot } = useApp();
  if (!boot.database_damaged) return null;
  return (
    <div
      role="alert"
      className="mb-5 flex items-start gap-3 rounded-xl border border-danger/30 bg-danger-soft px-4 py-3 text-[13px] text-danger dark:bg-danger/10"
    >
      <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
      <div>
        <div className="font-semibold">{t("app.database_damaged", "This database file is damaged")}</div>
        <div className="mt-0.5 text-text">
          {t(
            "app.database_damaged_help",
            "Changes are turned off so that nothing more is lost; you can still look at your records. Restore a backup in Settings → Backups to keep working.",
          )}
        </div>
      </div>
    </div>
  );
}

export function AppFrame({ children }: { children: ReactNode }) {
  const t = useT();
  const route = useRoute();
  const segment = activeSegment(route);
  const { email } = useSupportLinks();
  // A new screen whose control had the focus (a save button, a deleted row) would leave it on the
  // page's body, where the next Tab starts over at the sidebar: it goes to the main area instead.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const active = document.activeElement;
      if (!active || active === document.body) document.getElementById("main-scroll")?.focus({ preventScroll: true });
    });
    return () => cancelAnimationFrame(frame);
  }, [route.path]);
  return (
    <div className="flex h-full">
      <aside className="surface flex w-[232px] shrink-0 flex-col border-r border-app">
        <BusinessSwitcher />
        <nav className="mt-2 flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-3">
          {NAV_GROUPS.map((group, i) => (
            <div key={group.key ?? i}>
              {group.key && (
                <div className="mb-1 px-2 text-[10.5px] font-semibold tracking-wider text-muted/80 uppercase">
                  {t(group.key, group.title!)}
                </div>
              )}
              <div className="flex flex-col gap-0.5">
                {group.entries.map((e) => (
                  <NavLink key={e.route} route={e.route} icon={e.icon} active={segment === e.segment}>
                    {t(e.key, e.label)}
                  </NavLink>
                ))}
              </div>
            </div>
          ))}
        </nav>
        <div className="flex flex-col gap-1 border-t border-app p-3">
          <NavLink route="/settings" icon={Settings} active={segment === "settings"}>
            {t("nav.settings", "Settings")}
          </NavLink>
          <button
            type="button"
            title={t("support.email", "Email support")}
            onClick={() => void email()}
            className="flex items-center gap-2.5 rounded-lg px-2 py-1.5 text-left text-[12px] text-muted hover:bg-surface-2 hover:text-text"
          >
            <Mail className="size-4 shrink-0" aria-hidden />
            <span className="truncate">{SUPPORT_EMAIL}</span>
          </button>
        </div>
      </aside>
      <main id={MAIN_SCROLL_ID} tabIndex={-1} className="min-w-0 flex-1 overflow-y-auto outline-none">
        {/* The bottom padding (80 px) is the room the floating support button (44 px, 20 px off
            the window's edge) needs: scrolled to the end, a list's last row stays clear of it. */}
        <div className="mx-auto max-w-[1200px] px-7 pt-6 pb-20">
          <DamagedDatabaseBanner />
          {children}
        </div>
      </main>
      <SupportChatButton />
    </div>
  );
}
