// The tax cell of a line: the names of its rates, and a popover of the active rates to tick.
import * as Popover from "@radix-ui/react-popover";
import { ChevronDown } from "lucide-react";
import type { TaxRate } from "../api/taxes";
import { useT } from "../i18n";
import { Checkbox, mergeClasses } from "../ui";

export function TaxMultiSelect({ taxes, value, onChange }: { taxes: TaxRate[]; value: string[]; onChange: (ids: string[]) => void }) {
  const t = useT();
  // Ids of archived rates stay on the line untouched: they are neither shown nor offered.
  const names = taxes.filter((r) => value.includes(String(r.id))).map((r) => r.name);
  return (
    <Popover.Root>
      <Popover.Trigger
        className="flex h-[34px] w-full items-center justify-between gap-1 rounded-lg border border-app px-2 text-left text-[12px] hover:bg-surface-2"
        data-testid="tax-select"
      >
        <span className={mergeClasses("truncate", names.length === 0 && "text-muted")}>
          {names.length ? names.join(", ") : t("lines.no_tax", "No tax")}
        </span>
        <ChevronDown className="size-3.5 shrink-0 text-muted" aria-hidden />
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="end" sideOffset={4} className="surface z-50 min-w-[220px] rounded-xl border border-app p-2 shadow-lg">
          {taxes.length === 0 ? (
            <p className="max-w-[240px] p-1 text-[12px] text-muted">{t("lines.no_taxes_defined", "No tax rates yet. Add them in Settings → Taxes.")}</p>
          ) : (
            <div className="flex flex-col gap-1.5 p-1">
              {taxes.map((r) => {
                const id = String(r.id);
                return (
                  <Checkbox
                    key={id}
                    checked={value.includes(id)}
                    onChange={(on) => onChange(on ? [...value, id] : value.filter((v) => v !== id))}
                    label={
                      <span>
                        {r.name}
                        {Boolean(r.compound) && <span className="text-muted"> ({t("taxes.compound", "compound")})</span>}
                      </span>
                    }
                  />
                );
              })}
            </div>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
