// The page at /items: the products and services a business saves for its document lines.
import { Archive, ArchiveRestore, Package, Plus } from "lucide-react";
import { useState } from "react";
import { archiveItem, listItems } from "../api/items";
import { listTaxes } from "../api/taxes";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { useCurrency } from "../shell/useCurrency";
import { Badge, Button, Card, Checkbox, EmptyState, LoadingBlock, mergeClasses, PageHeader, SearchInput, Table, Td, Th, Tr } from "../ui";
import { ItemFormDialog } from "./ItemFormDialog";
import { itemPriceText, type ItemRow } from "./itemModel";

export function ItemList() {
  const t = useT();
  const { businessId } = useApp();
  const currency = useCurrency();
  const [search, setSearch] = useState("");
  const [showArchived, setShowArchived] = useState(false);
  const [editing, setEditing] = useState<ItemRow | null>(null);
  const [open, setOpen] = useState(false);
  const items = useCommandQuery(listItems, { business_id: businessId, search, include_archived: showArchived });
  const allRates = useCommandQuery(listTaxes, { business_id: businessId, include_archived: true });
  const rateName = (id: string) => allRates.data?.find((r) => String(r.id) === id)?.name ?? "";
  const rows = items.data ?? [];

  function openDialog(item: ItemRow | null) {
    setEditing(item);
    setOpen(true);
  }

  const archive = useCommandMutation(archiveItem);

  return (
    <>
      <PageHeader
        title={t("nav.items", "Products & services")}
        subtitle={t("items.subtitle", "Save what you sell so line items fill in with one click.")}
        actions={
          <Button variant="primary" onClick={() => openDialog(null)}>
            <Plus className="size-3.5" aria-hidden />
            {t("items.new", "New item")}
          </Button>
        }
      />
      <Card padded={false}>
        <div className="flex flex-wrap items-center justify-between gap-3 border-b border-app p-3">
          <SearchInput value={search} onChange={setSearch} placeholder={t("items.search", "Search items…")} />
          <Checkbox checked={showArchived} onChange={setShowArchived} label={t("common.show_archived", "Show archived")} />
        </div>
        {items.isLoading ? (
          <LoadingBlock />
        ) : rows.length === 0 ? (
          <EmptyState
            icon={<Package />}
            title={t("items.empty", "No saved items")}
            description={t("items.empty_desc", "Items you save here can be added to invoices and quotes in one click.")}
          />
        ) : (
          <Table>
            <thead>
              <tr>
                <Th>{t("items.name", "Name")}</Th>
                <Th>{t("items.unit", "Unit")}</Th>
                <Th>{t("common.taxes", "Taxes")}</Th>
                <Th align="right">{t("items.price_short", "Price")}</Th>
                <Th className="w-10" />
              </tr>
            </thead>
            <tbody>
              {rows.map((item) => {
                const archived = item.archived_at != null;
                return (
                  <Tr key={item.id} data-testid="item-row" onClick={() => openDialog(item)} className={mergeClasses(archived && "opacity-50")}>
                    <Td className="max-w-[380px]">
                      <div>
                        <span className="font-medium">{item.name}</span>
                        {item.sku && <span className="text-[12px] text-muted"> · {item.sku}</span>}
                      </div>
                      {/* Cut at the column's width, whole in its title: with no width of its own it
                          never widens the table. */}
                      {item.description && (
                        <div className="w-0 min-w-full truncate text-[12px] text-muted" title={item.description}>
                          {item.description}
                        </div>
                      )}
                    </Td>
                    <Td className="text-muted">{item.unit}</Td>
                    <Td>
                      <div className="flex flex-wrap gap-1">
                        {(item.tax_ids ?? []).map((id, i) => (
                          <Badge key={`${id}-${i}`}>{rateName(id)}</Badge>
                        ))}
                      </div>
                    </Td>
                    <Td align="right">{itemPriceText(item.unit_price, currency)}</Td>
                    <Td align="right">
                      <Button
                        variant="ghost"
                        size="icon"
                        title={archived ? t("common.unarchive", "Restore") : t("common.archive", "Archive")}
                        aria-label={archived ? t("common.unarchive", "Restore") : t("common.archive", "Archive")}
                        onClick={(e) => {
                          e.stopPropagation();
                          archive.mutate({ business_id: businessId, id: item.id, archived: !archived });
                        }}
                      >
                        {archived ? <ArchiveRestore className="size-3.5" aria-hidden /> : <Archive className="size-3.5" aria-hidden />}
                      </Button>
                    </Td>
                  </Tr>
                );
              })}
            </tbody>
          </Table>
        )}
      </Card>
      <ItemFormDialog open={open} onOpenChange={setOpen} item={editing} />
    </>
  );
}
