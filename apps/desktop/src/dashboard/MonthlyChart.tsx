// The twelve-month bar chart: invoiced, received and spent per month in one currency.
import { Bar, BarChart, CartesianGrid, Legend, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { useT } from "../i18n";
import { formatMoney, formatMoneyCompact } from "../shell/format";
import type { ChartEntry } from "./dashboardModel";

// Theme colours through the page's variables, so the chart follows the dark appearance.
const tick = { fontSize: 11, fill: "var(--app-muted)" };

const SERIES = [
  { key: "invoiced", label: ["dashboard.invoiced", "Invoiced"], colour: "#6366f1" },
  { key: "received", label: ["dashboard.received", "Received"], colour: "#10b981" },
  { key: "expenses", label: ["dashboard.expenses", "Expenses"], colour: "#f59e0b" },
] as const;
// Legend and tooltip list the series in the bars' order, not by name.
const seriesOrder = (item: { dataKey?: unknown }) => SERIES.findIndex((s) => s.key === item.dataKey);

export function MonthlyChart({ data, currency }: { data: ChartEntry[]; currency: string }) {
  const t = useT();
  return (
    <div className="h-64 w-full" data-testid="monthly-chart">
      <ResponsiveContainer width="100%" height="100%">
        <BarChart data={data} margin={{ top: 4, right: 4, bottom: 0, left: 0 }}>
          <CartesianGrid vertical={false} stroke="var(--app-border)" />
          <XAxis dataKey="label" interval={0} tickLine={false} axisLine={false} tick={tick} />
          <YAxis width={64} tickLine={false} axisLine={false} tick={tick} tickFormatter={(v: number) => formatMoneyCompact(v, currency)} />
          <Tooltip
            cursor={{ fill: "var(--app-surface-2)" }}
            formatter={(v) => formatMoney(Number(v), currency)}
            itemSorter={seriesOrder}
            contentStyle={{
              background: "var(--app-surface)",
              border: "1px solid var(--app-border)",
              borderRadius: 8,
              fontSize: 12,
              color: "var(--app-text)",
            }}
            labelStyle={{ color: "var(--app-text)", fontWeight: 600 }}
          />
          <Legend iconType="circle" iconSize={8} wrapperStyle={{ fontSize: 12 }} itemSorter={seriesOrder} />
          {SERIES.map((s) => (
            // No grow-in: the chart is redrawn on every change elsewhere, and must read at once.
            <Bar key={s.key} dataKey={s.key} name={t(s.label[0], s.label[1])} fill={s.colour} radius={[4, 4, 0, 0]} isAnimationActive={false} />
          ))}
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
}
