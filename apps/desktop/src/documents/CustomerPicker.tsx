// The editor's customer field: a searchable list of the active customers, and creating one in place.
import * as Popover from "@radix-ui/react-popover";
import { Command } from "cmdk";
import { Check, ChevronsUpDown, Plus } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { listCustomers } from "../api/customers";
import { CustomerFormDialog } from "../customers/CustomerFormDialog";
import type { CustomerRow } from "../customers/types";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandQuery } from "../shell/query";
import { mergeClasses } from "../ui";

export type { CustomerRow };

/** Whether a customer matches what is typed, as the customer list's search does: the trimmed text,
 *  without regard to case, inside the name, company, e-mail or phone, or inside "#" and the id
 *  (so "#2" finds customer 2 without a name that holds a "#"). */
export function customerMatches(c: Pick<CustomerRow, "id" | "name" | "company" | "email"> & { phone?: unknown }, typed: string): boolean {
  const q = typed.trim().toLocaleLowerCase();
  if (q === "") return true;
  return [c.name, c.company, c.email, c.phone, `#${c.id}`].some((v) => typeof v === "string" && v.toLocaleLowerCase().includes(q));
}

export function CustomerPicker({
  id,
  value,
  onChange,
  autoFocus,
}: {
  /** The trigger's id, which a field's label names. */
  id?: string;
  value: number | null;
  onChange: (id: number, row: CustomerRow) => void;
  /** Takes the focus when it appears (the editor's first field). */
  autoFocus?: boolean;
}) {
  const t = useT();
  const { businessId, onError } = useApp();
  const args = { business_id: businessId, search: "", archived: false };
  const customers = useCommandQuery(listCustomers, args);
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [search, setSearch] = useState("");
  const [highlighted, setHighlighted] = useState("");
  const trigger = useRef<HTMLButtonElement>(null);
  const chosen = customers.data?.find((c) => c.id === value);
  const matches = useMemo(() => (customers.data ?? []).filter((c) => customerMatches(c, search)), [customers.data, search]);
  // The first match is the one Enter takes; with no match there is nothing to take.
  useEffect(() => setHighlighted(matches[0] ? String(matches[0].id) : ""), [matches]);
  useEffect(() => {
    if (autoFocus) trigger.current?.focus();
  }, [autoFocus]);

  const created = async (id: number) => {
    try {
      // Fresh from the back end: the cached list may not hold the new customer yet.
      const fresh = await customers.refetch({ throwOnError: true });
      const row = fresh.data?.find((c) => c.id === id);
      if (row) onChange(id, row);
    } catch (e) {
      onError(e);
    }
  };

  // The list on screen may be the cached one while a fresh copy is on its way (after the customer
  // was edited elsewhere); the editor takes terms, currency and language from the row, so it gets
  // the fresh row.
  const choose = async (c: CustomerRow) => {
    let row = c;
    if (customers.isFetching) {
      const fresh = await customers.refetch({ cancelRefetch: false });
      row = fresh.data?.find((x) => x.id === c.id) ?? c;
    }
    onChange(c.id, row);
  };

  return (
    <>
      <Popover.Root
        open={open}
        onOpenChange={(o) => {
          setOpen(o);
          if (o) setSearch("");
        }}
      >
        <Popover.Trigger
          ref={trigger}
          id={id}
          className="flex h-[34px] w-full items-center justify-between gap-2 rounded-lg border border-app px-3 text-left text-[13px] hover:bg-surface-2"
          data-testid="customer-picker"
        >
          {chosen ? (
            <span className="truncate">
              {chosen.name}
              {chosen.company && chosen.company !== chosen.name ? ` · ${chosen.company}` : ""}
            </span>
          ) : (
            <span className="text-muted">{t("documents.choose_customer", "Choose a customer…")}</span>
          )}
          <ChevronsUpDown className="size-3.5 shrink-0 text-muted" aria-hidden />
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            align="start"
            sideOffset={4}
            className="surface z-50 rounded-xl border border-app shadow-lg"
            style={{ width: "max(var(--radix-popover-trigger-width), 280px)" }}
          >
            <Command className="flex flex-col" shouldFilter={false} value={highlighted} onValueChange={setHighlighted}>
              <Command.Input
                autoFocus
                value={search}
                onValueChange={setSearch}
                placeholder={t("customers.search", "Search name, company, email…")}
                className="h-10 border-b border-app bg-transparent px-3 text-[13px] outline-none"
              />
              <Command.List className="max-h-[260px] overflow-y-auto p-1" label={t("nav.customers", "Customers")}>
                <Command.Empty className="px-2 py-3 text-center text-[12px] text-muted">{t("common.no_results", "No matches")}</Command.Empty>
                {matches.map((c) => (
                  <Command.Item
                    key={c.id}
                    value={String(c.id)}
                    onSelect={() => {
                      setOpen(false);
                      void choose(c);
                    }}
                    className="flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-[13px] data-[selected=true]:bg-surface-2"
                  >
                    <Check className={mergeClasses("size-3.5 shrink-0", c.id === value ? "opacity-100" : "opacity-0")} aria-hidden />
                    <span className="truncate">{c.name}</span>
                    {c.company && c.company !== c.name && <span className="truncate text-muted">{c.company}</span>}
                  </Command.Item>
                ))}
              </Command.List>
            </Command>
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                setCreating(true);
              }}
              className="flex w-full items-center gap-2 border-t border-app px-3 py-2 text-[13px] text-brand-600 hover:bg-surface-2"
            >
              <Plus className="size-3.5" aria-hidden />
              {t("customers.new", "New customer")}
            </button>
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <CustomerFormDialog open={creating} onOpenChange={setCreating} onSaved={(id) => void created(id)} />
    </>
  );
}
