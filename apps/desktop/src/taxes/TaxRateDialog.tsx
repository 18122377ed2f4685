// The dialog that adds or edits one tax rate.
import { saveTax } from "../api/taxes";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { Button, Checkbox, Dialog, Field, Input } from "../ui";
import { typedRate, type RateForm } from "./taxModel";

export interface TaxRateDialogProps {
  form: RateForm;
  onChange: (form: RateForm) => void;
  onClose: () => void;
}

export function TaxRateDialog({ form, onChange, onClose }: TaxRateDialogProps) {
  const t = useT();
  const { businessId } = useApp();
  const save = useCommandMutation(saveTax, { onSuccess: onClose });
  const input = { name: form.name, rate: form.rate, compound: form.compound, is_default: form.is_default };

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      size="sm"
      title={form.id != null ? t("taxes.edit", "Edit tax rate") : t("taxes.add", "Add tax rate")}
      footer={
        <>
          <Button onClick={onClose}>{t("common.cancel", "Cancel")}</Button>
          <Button
            variant="primary"
            loading={save.isPending}
            disabled={form.name.trim() === "" || form.rate === ""}
            onClick={() => save.mutate({ business_id: businessId, id: form.id ?? null, input })}
          >
            {t("common.save", "Save")}
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-[minmax(0,1fr)_120px] gap-3">
        <Field label={t("taxes.name", "Name")} hint={t("taxes.name_hint", "As printed on invoices, e.g. “VAT 20%” or “GST”")}>
          <Input id="tax-name" autoFocus value={form.name} onChange={(e) => onChange({ ...form, name: e.target.value })} />
        </Field>
        <Field label={t("taxes.rate_pct", "Rate (%)")}>
          <Input id="tax-rate" inputMode="decimal" value={form.rate} onChange={(e) => onChange({ ...form, rate: typedRate(e.target.value) })} />
        </Field>
      </div>
      <div className="mt-4 flex flex-col gap-2">
        <Checkbox
          checked={form.compound}
          onChange={(v) => onChange({ ...form, compound: v })}
          label={t("taxes.compound_check", "Compound — calculated on the amount plus other taxes")}
        />
        <Checkbox
          checked={form.is_default}
          onChange={(v) => onChange({ ...form, is_default: v })}
          label={t("taxes.default_check", "Apply to new line items by default")}
        />
        <p className="text-[12px] text-muted">{t("taxes.negative_hint", "Use a negative rate for withholding taxes (e.g. IRPF −15%).")}</p>
      </div>
    </Dialog>
  );
}
