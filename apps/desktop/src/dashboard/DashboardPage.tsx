// The home page: the business's headline figures in one currency, the last twelve months,
// the best customers, the newest and the overdue documents and the next recurring invoices.
import type { QueryClient } from "@tanstack/react-query";
import { FilePen, FilePlus, Repeat, TriangleAlert, UserPlus } from "lucide-react";
import { useMemo, useState } from "react";
import { dashboard } from "../api/reports";
import { kindLabel, StatusBadge } from "../documents/widgets";
import { useT } from "../i18n";
import { activeBusiness, useApp } from "../shell/app";
import { QueryFailure, useReportedError } from "../shell/failure";
import { formatDisplayDate, formatMoney } from "../shell/format";
import { prefetchCommand, useCommandQuery } from "../shell/query";
import { navigate } from "../shell/router";
import { lazyComponent } from "../shell/lazyComponent";
import type { Bootstrap } from "../shell/types";
import { DEFAULT_CURRENCY, useCurrency } from "../shell/useCurrency";
import { Button, Card, EmptyState, LoadingBlock, PageHeader, Select, StatCard, Table, Td, Tr, usePainted } from "../ui";
import { chartData, type DashboardReply } from "./dashboardModel";

// The chart library is most of the page's script: it is loaded apart, and only once the figures
// have been drawn. Read and run any sooner, it held the reply and the first frame back by as long
// as the chart took. Until then its box is kept at the chart's size, so nothing moves when it comes.
const chartBox = <div className="h-64 w-full" />;
const lazyChart = lazyComponent(() => import("./MonthlyChart").then((m) => m.MonthlyChart), chartBox);
const MonthlyChart = lazyChart.Component;

/** Asks for the dashboard that the page is about to show for `boot`'s active business, in its own
 *  currency, as the page starts: the answer is then in the cache when the screen first draws, and
 *  the figures come in that first frame instead of after it. */
export function prefetchDashboard(client: QueryClient, boot: Bootstrap): Promise<void> {
  const business = activeBusiness(boot);
  if (!business) return Promise.resolve();
  return prefetchCommand(client, dashboard, { business_id: business.id, currency: business.currency || DEFAULT_CURRENCY });
}

export function DashboardPage() {
  const t = useT();
  const { business, businessId } = useApp();
  const businessCurrency = useCurrency();
  // The choice belongs to the business it was made for: another business opens in its own currency.
  const [chosen, setChosen] = useState<{ business: number; currency: string } | null>(null);
  const currency = chosen?.business === businessId ? chosen.currency : businessCurrency;
  const query = useCommandQuery(dashboard, { business_id: businessId, currency });
  useReportedError(query.error);
  const data = query.data;

  const header = (
    <PageHeader
      title={t("dashboard.greeting", "Welcome back")}
      subtitle={business?.name}
      actions={
        <>
          {data && data.currencies.length > 1 && (
            <Select
              className="w-[96px]"
              aria-label={t("common.currency", "Currency")}
              data-testid="dashboard-currency"
              value={data.currency}
              onChange={(e) => setChosen({ business: businessId, currency: e.target.value })}
            >
              {data.currencies.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </Select>
          )}
          <Button onClick={() => navigate("/documents/new?kind=quote")}>
            <FilePen className="size-4" aria-hidden />
            {t("dashboard.new_quote", "New quote")}
          </Button>
          <Button variant="primary" onClick={() => navigate("/documents/new?kind=invoice")}>
            <FilePlus className="size-4" aria-hidden />
            {t("dashboard.new_invoice", "New invoice")}
          </Button>
        </>
      }
    />
  );

  if (query.isError && !data) {
    return (
      <>
        {header}
        <QueryFailure error={query.error} />
      </>
    );
  }
  if (!data) return <LoadingBlock />;
  const money = (v: number) => formatMoney(v, data.currency);

  return (
    <div data-testid="dashboard">
      {header}
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <StatCard label={t("dashboard.outstanding", "Outstanding")} value={money(data.outstanding)} sub={t("dashboard.unpaid_invoices", "Unpaid invoices")} />
        <StatCard
          label={t("dashboard.overdue", "Overdue")}
          value={money(data.overdue)}
          tone={data.overdue > 0 ? "red" : undefined}
          sub={t("dashboard.overdue_count", "{{n}} invoices", { n: data.overdue_count })}
        />
        <StatCard
          label={t("dashboard.received_month", "Received this month")}
          value={money(data.received_month)}
          tone="green"
          sub={t("dashboard.received_year", "{{v}} this year", { v: money(data.received_year) })}
        />
        <StatCard
          label={t("dashboard.invoiced_month", "Invoiced this month")}
          value={money(data.invoiced_month)}
          sub={t("dashboard.expenses_month", "{{v}} expenses", { v: money(data.expenses_month) })}
        />
      </div>
      {data.recent.length === 0 ? (
        <Card className="mt-4">
          <EmptyState
            icon={<FilePlus />}
            title={t("dashboard.empty_title", "Create your first invoice")}
            description={t("dashboard.empty_desc", "Add a customer, then create an invoice or quote. Your PDF is generated instantly on this computer.")}
            action={
              <div className="flex gap-2">
                <Button onClick={() => navigate("/customers?new=1")}>
                  <UserPlus className="size-4" aria-hidden />
                  {t("customers.new", "New customer")}
                </Button>
                <Button variant="primary" onClick={() => navigate("/documents/new?kind=invoice")}>
                  <FilePlus className="size-4" aria-hidden />
                  {t("dashboard.new_invoice", "New invoice")}
                </Button>
              </div>
            }
          />
        </Card>
      ) : (
        <Lists data={data} />
      )}
    </div>
  );
}

function Lists({ data }: { data: DashboardReply }) {
  const t = useT();
  const chart = useMemo(() => chartData(data.monthly), [data.monthly]);
  const figuresDrawn = usePainted();
  return (
    <>
      <div className="mt-4 grid gap-4 xl:grid-cols-3">
        <Card className="xl:col-span-2" title={t("dashboard.last12", "Last 12 months")}>
          {figuresDrawn || lazyChart.loaded() ? <MonthlyChart data={chart} currency={data.currency} /> : chartBox}
        </Card>
        <Card title={t("dashboard.top_customers", "Top customers this year")}>
          {data.top_customers.length === 0 ? (
            <p className="text-[13px] text-muted">{t("common.nothing_yet", "Nothing yet.")}</p>
          ) : (
            <ul className="flex flex-col gap-0.5" data-testid="top-customers">
              {data.top_customers.map((c) => (
                <li key={c.id}>
                  <a href={`#/customers/${c.id}`} className="-mx-2 flex items-center justify-between gap-3 rounded-md px-2 py-1.5 text-[13px] hover:bg-surface-2">
                    <span className="min-w-0 truncate" title={c.name}>
                      {c.name}
                    </span>
                    <span className="tabular font-medium">{formatMoney(c.total, data.currency)}</span>
                  </a>
                </li>
              ))}
            </ul>
          )}
        </Card>
      </div>
      <div className="mt-4 grid gap-4 xl:grid-cols-2">
        <Card
          padded={false}
          title={t("dashboard.recent", "Recent documents")}
          actions={
            <a href="#/invoices" className="text-[12px] font-medium text-brand-600 hover:underline">
              {t("common.view_all", "View all")}
            </a>
          }
        >
          <Table data-testid="recent-documents">
            <tbody>
              {data.recent.map((d) => (
                <Tr key={d.id} onClick={() => navigate(`/documents/${d.id}`)}>
                  <Td>
                    <div className="font-medium">{d.number}</div>
                    <div className="text-[12px] text-muted">
                      {kindLabel(t, d.kind)} · {d.customer_name}
                    </div>
                  </Td>
                  <Td className="whitespace-nowrap text-muted">{formatDisplayDate(d.issue_date)}</Td>
                  {/* The amount and the status on one line each: the number's column gives way. */}
                  <Td align="right" className="whitespace-nowrap">
                    {formatMoney(d.total, d.currency)}
                  </Td>
                  <Td align="right" className="whitespace-nowrap">
                    <StatusBadge status={d.display_status} />
                  </Td>
                </Tr>
              ))}
            </tbody>
          </Table>
        </Card>
        <div className="flex flex-col gap-4">
          <Card
            padded={data.overdue_list.length === 0}
            title={
              <span className="flex items-center gap-1.5">
                <TriangleAlert className="size-4 text-danger" aria-hidden />
                {t("dashboard.overdue_invoices", "Overdue invoices")}
              </span>
            }
          >
            {data.overdue_list.length === 0 ? (
              <p className="text-[13px] text-muted">{t("dashboard.none_overdue", "Nothing overdue. Nice!")}</p>
            ) : (
              <Table data-testid="overdue-list">
                <tbody>
                  {data.overdue_list.map((d) => (
                    <Tr key={d.id} onClick={() => navigate(`/documents/${d.id}`)}>
                      <Td>
                        <div className="font-medium">{d.customer_name}</div>
                        <div className="text-[12px] text-muted">{d.number}</div>
                      </Td>
                      <Td className="text-[12px] whitespace-nowrap text-danger">{t("dashboard.days_overdue", "{{n}} days overdue", { n: d.overdue_days })}</Td>
                      <Td align="right" className="whitespace-nowrap">
                        {formatMoney(d.balance, d.currency)}
                      </Td>
                    </Tr>
                  ))}
                </tbody>
              </Table>
            )}
          </Card>
          {data.recurring_upcoming.length > 0 && (
            <Card
              title={
                <span className="flex items-center gap-1.5">
                  <Repeat className="size-4 text-muted" aria-hidden />
                  {t("dashboard.upcoming_recurring", "Upcoming recurring invoices")}
                </span>
              }
            >
              <ul className="flex flex-col gap-0.5" data-testid="upcoming-recurring">
                {data.recurring_upcoming.map((p) => (
                  <li key={p.id}>
                    <a href={`#/recurring/${p.id}`} className="-mx-2 flex items-center justify-between gap-3 rounded-md px-2 py-1.5 text-[13px] hover:bg-surface-2">
                      <span className="min-w-0 truncate">
                        {p.name} · <span className="text-muted">{p.customer_name}</span>
                      </span>
                      <span className="whitespace-nowrap text-muted">{p.next_date ? formatDisplayDate(p.next_date) : t("common.none", "—")}</span>
                    </a>
                  </li>
                ))}
              </ul>
            </Card>
          )}
        </div>
      </div>
    </>
  );
}
