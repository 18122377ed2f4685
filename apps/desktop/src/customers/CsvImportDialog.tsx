// The customer import: choose a CSV file, match its columns, preview how every row will be
// treated, then import the new ones. Nothing is written before the last step.
import { Upload } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { importCustomersCommit, importCustomersPreview } from "../api/customers";
import { readTextFile } from "../api/files";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { openFileDialog } from "../shell/dialogs";
import { useCommandMutation } from "../shell/mutation";
import { useCommandFetch } from "../shell/query";
import { Badge, Button, Dialog, Field, Select, Td, Th } from "../ui";
import {
  buildImportRows,
  fileNameOf,
  guessColumnMapping,
  IMPORT_FIELDS,
  parseCsvText,
  previewSummary,
  STATUS_LOOK,
  type ColumnMapping,
  type CsvRow,
  type ImportPreviewRow,
} from "./importModel";

export interface CsvImportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

interface Loaded {
  fileName: string;
  headers: string[];
  rows: CsvRow[];
}

export function CsvImportDialog({ open, onOpenChange }: CsvImportDialogProps) {
  const t = useT();
  const { businessId, onError, ref } = useApp();
  const fetchCommand = useCommandFetch();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [mapping, setMapping] = useState<ColumnMapping>(() => guessColumnMapping([]));
  const [preview, setPreview] = useState<ImportPreviewRow[] | null>(null);
  const [previewing, setPreviewing] = useState(false);

  useEffect(() => {
    if (!open) return;
    setLoaded(null);
    setMapping(guessColumnMapping([]));
    setPreview(null);
  }, [open]);

  const built = useMemo(
    () => (loaded ? buildImportRows(loaded.rows, mapping, { currencies: ref.currencies, presets: ref.presets }) : []),
    [loaded, mapping, ref.currencies, ref.presets],
  );

  async function chooseFile() {
    try {
      const path = await openFileDialog([{ name: "CSV", extensions: ["csv", "txt"] }]);
      if (!path) return;
      const text = await fetchCommand(readTextFile, { path });
      const parsed = parseCsvText(text);
      setLoaded({ fileName: fileNameOf(path), headers: parsed.headers, rows: parsed.rows });
      setMapping(guessColumnMapping(parsed.headers));
      setPreview(null);
    } catch (e) {
      onError(e);
    }
  }

  // The preview changes nothing, so it is a read; only the import itself is a change.
  async function runPreview() {
    setPreviewing(true);
    try {
      setPreview(await fetchCommand(importCustomersPreview, { business_id: businessId, rows: built }));
    } catch (e) {
      onError(e);
    } finally {
      setPreviewing(false);
    }
  }

  const commit = useCommandMutation(importCustomersCommit, {
    success: (done) => t("import.done", "Imported {{n}} customers ({{s}} skipped)", { n: done.imported, s: done.skipped }),
    onSuccess: () => onOpenChange(false),
  });

  const rowCount = loaded?.rows.length ?? 0;
  const newCount = preview?.filter((p) => p.status === "new").length ?? 0;
  const statusLabel = (status: string) => {
    const look = STATUS_LOOK[status];
    return look ? t(look.key, look.english) : status;
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      size="xl"
      title={t("import.title", "Import customers from CSV")}
      description={t(
        "import.desc",
        "Export your customer list from your old app or spreadsheet as CSV. You'll see every row before anything is saved, and existing customers are left as they are.",
      )}
      footer={
        <>
          <Button onClick={() => onOpenChange(false)}>{t("common.cancel", "Cancel")}</Button>
          {preview ? (
            <Button variant="primary" loading={commit.isPending} disabled={newCount === 0} onClick={() => commit.mutate({ business_id: businessId, rows: built })}>
              {t("import.commit", "Import {{n}} customers", { n: newCount })}
            </Button>
          ) : (
            rowCount > 0 && (
              <Button variant="primary" loading={previewing} disabled={!mapping.name && !mapping.company} onClick={() => void runPreview()}>
                {t("import.preview", "Preview {{n}} rows", { n: rowCount })}
              </Button>
            )
          )}
        </>
      }
    >
      <div className="flex flex-wrap items-center gap-3">
        <Button onClick={() => void chooseFile()}>
          <Upload className="size-3.5" aria-hidden />
          {loaded ? t("import.choose_other", "Choose another file") : t("import.choose", "Choose CSV file")}
        </Button>
        {loaded && (
          <span className="text-[13px] text-muted" data-testid="import-file">
            {loaded.fileName} · {t("import.rows", "{{n}} rows", { n: rowCount })}
          </span>
        )}
      </div>

      {loaded && loaded.headers.length > 0 && !preview && (
        <div className="mt-5">
          <h4 className="mb-3 text-[13px] font-semibold">{t("import.map", "Match your columns")}</h4>
          <div className="grid grid-cols-3 gap-3">
            {IMPORT_FIELDS.map((field) => (
              <Field key={field} label={t(`import.field.${field}`, field.replace(/_/g, " "))}>
                <Select
                  data-field={field}
                  value={mapping[field]}
                  onChange={(e) => setMapping((m) => ({ ...m, [field]: e.target.value }))}
                >
                  <option value="">{t("import.skip", "— don't import —")}</option>
                  {loaded.headers.map((h) => (
                    <option key={h} value={h}>
                      {h}
                    </option>
                  ))}
                </Select>
              </Field>
            ))}
          </div>
        </div>
      )}

      {preview && (
        <div className="mt-5">
          <div className="mb-3 flex flex-wrap gap-2" data-testid="import-summary">
            {previewSummary(preview).map(({ status, count }) => (
              <Badge key={status} color={STATUS_LOOK[status]?.colour ?? "gray"}>
                {statusLabel(status)}: {count}
              </Badge>
            ))}
          </div>
          <div className="max-h-[50vh] overflow-y-auto rounded-lg border border-app">
            {/* A plain table: the kit's own scroll box would keep the header from sticking here. */}
            <table className="w-full border-collapse text-[13px]">
              <thead className="surface sticky top-0 z-10">
                <tr>
                  <Th>#</Th>
                  <Th>{t("customers.name", "Name")}</Th>
                  <Th>{t("common.email", "Email")}</Th>
                  <Th>{t("address.city", "City")}</Th>
                  <Th>{t("common.status", "Status")}</Th>
                </tr>
              </thead>
              <tbody>
                {preview.map((p) => {
                  const row = built[p.row] ?? {};
                  return (
                    <tr key={p.row} data-testid="import-row" data-status={p.status}>
                      <Td className="text-muted">{p.row + 2}</Td>
                      <Td>{row.name}</Td>
                      <Td>{row.email}</Td>
                      <Td>{row.billing_city}</Td>
                      <Td>
                        <Badge color={STATUS_LOOK[p.status]?.colour ?? "gray"}>{statusLabel(p.status)}</Badge>
                        {p.status === "invalid" && p.message && <div className="mt-0.5 text-[11px] text-danger">{p.message}</div>}
                      </Td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        </div>
      )}
    </Dialog>
  );
}
