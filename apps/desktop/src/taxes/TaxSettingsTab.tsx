// The settings tab "Taxes": the business's rates, a country's preset rates, and how taxes are calculated.
import { Pencil, Plus, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { updateBusiness } from "../api/settings";
import { applyTaxPreset, archiveTax, listTaxes } from "../api/taxes";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { CountrySelect } from "../shell/selects";
import { useDraft } from "../shell/useDraft";
import { Badge, Button, Card, Field, LoadingBlock, SaveBar, Select, Table, Td, Th, Tr } from "../ui";
import { rateForm, rateText, rateType, type RateForm } from "./taxModel";
import { TaxRateDialog } from "./TaxRateDialog";

interface Calculation {
  price_mode: string;
  tax_rounding: string;
}

export function TaxSettingsTab() {
  const t = useT();
  const { business, businessId, ref } = useApp();
  const rates = useCommandQuery(listTaxes, { business_id: businessId });
  const [editing, setEditing] = useState<RateForm | null>(null);
  const [country, setCountry] = useState(() => business?.country || "US");
  // The calculation as the two selects hold it, filled from every business row while it holds no
  // unsaved choice; leaving asks while it does.
  const [calculation, setCalculation] = useState<Calculation | null>(null);
  const { fill, saved } = useDraft(calculation, setCalculation, (c) => `${c.price_mode} ${c.tax_rounding}`);
  useEffect(() => {
    if (business) fill({ price_mode: business.price_mode || "exclusive", tax_rounding: business.tax_rounding || "per_line" });
  }, [business, fill]);
  const preset = ref.presets.find((p) => p.code === country);
  const rows = rates.data ?? [];

  const archive = useCommandMutation(archiveTax);
  const addPreset = useCommandMutation(applyTaxPreset, { success: (n) => t("taxes.added_n", "Added {{n}} tax rates", { n }) });
  const saveCalculation = useCommandMutation((invoke, sent: Calculation) => invoke(updateBusiness, { business_id: businessId, input: { ...business, ...sent } }), {
    refresh: "context",
    success: t("settings.saved", "Settings saved"),
    onStored: (_, sent) => saved(sent),
  });

  return (
    <div className="space-y-5">
      <Card
        title={t("taxes.rates", "Tax rates")}
        padded={false}
        actions={
          <Button size="sm" variant="primary" onClick={() => setEditing(rateForm())}>
            <Plus className="size-3.5" aria-hidden />
            {t("taxes.add", "Add tax rate")}
          </Button>
        }
      >
        {rates.isLoading ? (
          <LoadingBlock />
        ) : rows.length === 0 ? (
          <p className="p-4 text-[13px] text-muted">{t("taxes.none", "No tax rates yet.")}</p>
        ) : (
          <Table>
            <thead>
              <tr>
                <Th>{t("taxes.name", "Name")}</Th>
                <Th align="right">{t("taxes.rate", "Rate")}</Th>
                <Th>{t("taxes.type", "Type")}</Th>
                <Th className="w-20" />
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <Tr key={row.id} data-testid="tax-row">
                  <Td>
                    <span className="font-medium">{row.name}</span>
                    {row.is_default === 1 && (
                      <Badge color="blue" className="ml-2">
                        {t("taxes.default", "Default")}
                      </Badge>
                    )}
                  </Td>
                  <Td align="right">{rateText(row.rate)}</Td>
                  <Td className="text-muted">{rateType(t, row)}</Td>
                  <Td align="right" className="whitespace-nowrap">
                    <Button variant="ghost" size="icon" aria-label={t("taxes.edit", "Edit tax rate")} onClick={() => setEditing(rateForm(row))}>
                      <Pencil className="size-3.5" aria-hidden />
                    </Button>
                    <Button variant="ghost" size="icon" aria-label={t("common.archive", "Archive")} onClick={() => archive.mutate({ business_id: businessId, id: row.id })}>
                      <Trash2 className="size-3.5" aria-hidden />
                    </Button>
                  </Td>
                </Tr>
              ))}
            </tbody>
          </Table>
        )}
      </Card>

      <Card title={t("taxes.presets", "Add rates from a country preset")}>
        <div className="flex flex-wrap items-end gap-3">
          <Field label={t("address.country", "Country")} className="w-[240px]">
            <CountrySelect id="tax-preset-country" value={country} onChange={setCountry} />
          </Field>
          <div className="flex min-h-[34px] flex-1 flex-wrap items-center gap-1.5" data-testid="preset-rates">
            {(preset?.taxes ?? []).map((tax) => (
              <Badge key={tax.name}>{tax.name}</Badge>
            ))}
          </div>
          <Button loading={addPreset.isPending} onClick={() => addPreset.mutate({ business_id: businessId, country })}>
            {t("common.add", "Add")}
          </Button>
        </div>
      </Card>

      <Card title={t("taxes.calculation", "Calculation")}>
        {calculation === null ? (
          <LoadingBlock />
        ) : (
          <>
            <div className="grid grid-cols-2 gap-4">
              <Field
                label={t("taxes.price_mode", "Prices you enter are")}
                hint={t("taxes.price_mode_hint", "Inclusive is common for B2C in UK, EU and Australia. Can be changed per document.")}
              >
                <Select id="tax-price-mode" value={calculation.price_mode} onChange={(e) => setCalculation({ ...calculation, price_mode: e.target.value })}>
                  <option value="exclusive">{t("documents.tax_exclusive", "Tax exclusive")}</option>
                  <option value="inclusive">{t("documents.tax_inclusive", "Tax inclusive")}</option>
                </Select>
              </Field>
              <Field
                label={t("taxes.rounding", "Tax rounding")}
                hint={t("taxes.rounding_hint", "Some tax authorities require rounding on the invoice total rather than per line.")}
              >
                <Select id="tax-rounding" value={calculation.tax_rounding} onChange={(e) => setCalculation({ ...calculation, tax_rounding: e.target.value })}>
                  <option value="per_line">{t("taxes.per_line", "Round per line")}</option>
                  <option value="per_document">{t("taxes.per_document", "Round on the total")}</option>
                </Select>
              </Field>
            </div>
            <SaveBar onSave={() => saveCalculation.mutate(calculation)} busy={saveCalculation.isPending} />
          </>
        )}
      </Card>

      {editing && <TaxRateDialog form={editing} onChange={setEditing} onClose={() => setEditing(null)} />}
    </div>
  );
}
