// The page at /recurring: every recurring invoice of the business, and "Run now".
import { Plus, RefreshCw, Repeat } from "lucide-react";
import { listRecurring, runRecurringNow } from "../api/recurring";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { formatDisplayDate } from "../shell/format";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { navigate } from "../shell/router";
import { Badge, Button, Card, EmptyState, LoadingBlock, PageHeader, Table, Td, Th, Tr } from "../ui";
import { useFrequencyLabel } from "./frequency";

export function RecurringList() {
  const t = useT();
  const { businessId } = useApp();
  const frequencyLabel = useFrequencyLabel();
  const list = useCommandQuery(listRecurring, { business_id: businessId });
  const rows = list.data ?? [];
  const runNow = useCommandMutation(runRecurringNow, {
    success: (n) => (n !== 0 ? t("recurring.generated", "Generated {{n}} invoices", { n }) : t("recurring.nothing_due", "Nothing is due right now")),
  });
  const running = runNow.isPending;

  return (
    <>
      <PageHeader
        title={t("recurring.title", "Recurring invoices")}
        subtitle={t("recurring.subtitle", "Set a template once. Tallyvane creates the invoices on schedule — and catches up if the app was closed.")}
        actions={
          <>
            {rows.length > 0 && (
              <Button loading={running} onClick={() => runNow.mutate({})}>
                {!running && <RefreshCw className="size-3.5" aria-hidden />}
                {t("recurring.run_now", "Run now")}
              </Button>
            )}
            <Button variant="primary" onClick={() => navigate("/recurring/new")}>
              <Plus className="size-3.5" aria-hidden />
              {t("recurring.new", "New recurring invoice")}
            </Button>
          </>
        }
      />
      <Card padded={false}>
        {list.isLoading ? (
          <LoadingBlock />
        ) : rows.length === 0 ? (
          <EmptyState
            icon={<Repeat />}
            title={t("recurring.empty", "No recurring invoices")}
            description={t("recurring.empty_desc", "Perfect for retainers, subscriptions and rent. Weekly, monthly, quarterly or yearly.")}
          />
        ) : (
          <Table>
            <thead>
              <tr>
                <Th>{t("recurring.name", "Name")}</Th>
                <Th>{t("common.customer", "Customer")}</Th>
                <Th>{t("recurring.frequency", "Frequency")}</Th>
                <Th>{t("recurring.next", "Next invoice")}</Th>
                <Th align="right">{t("recurring.generated_count", "Generated")}</Th>
                <Th align="right">{t("common.status", "Status")}</Th>
              </tr>
            </thead>
            <tbody>
              {rows.map((p) => (
                <Tr key={p.id} data-testid="recurring-row" onClick={() => navigate(`/recurring/${p.id}`)}>
                  <Td className="font-medium">{p.name}</Td>
                  <Td>{p.customer_name}</Td>
                  <Td className="text-muted">{frequencyLabel(p.frequency, p.interval)}</Td>
                  <Td className="text-muted">{p.active === 1 && p.next_date ? formatDisplayDate(p.next_date) : "—"}</Td>
                  <Td align="right">{p.generated_count ?? 0}</Td>
                  <Td align="right">
                    {p.active === 1 ? <Badge color="green">{t("recurring.active", "Active")}</Badge> : <Badge>{t("recurring.paused", "Paused")}</Badge>}
                  </Td>
                </Tr>
              ))}
            </tbody>
          </Table>
        )}
      </Card>
    </>
  );
}
