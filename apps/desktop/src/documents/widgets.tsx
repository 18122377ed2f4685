// Small document widgets shared by many screens: status badge and labels, the back link and the
// document-language select.
import { ArrowLeft, SearchX } from "lucide-react";
import { useCallback, useMemo } from "react";
import { useT, type Translate } from "../i18n";
import { useApp } from "../shell/app";
import { goBack, navigate } from "../shell/router";
import { Badge, Button, EmptyState, Select } from "../ui";
import { STATUS_COLOURS, statusColour } from "./listModel";

export function useStatusLabel(): (status: string) => string {
  const t = useT();
  return useCallback((status: string) => t(`status.${status}`, status), [t]);
}

/** Every status's label, for a column as wide as the widest of them. */
export function useStatusLabels(): string[] {
  const label = useStatusLabel();
  return useMemo(() => Object.keys(STATUS_COLOURS).map(label), [label]);
}

export function StatusBadge({ status }: { status: string }) {
  const label = useStatusLabel();
  return <Badge color={statusColour(status)}>{label(status)}</Badge>;
}

export function kindLabel(t: Translate, kind: string): string {
  if (kind === "quote") return t("kind.quote", "Quote");
  if (kind === "credit_note") return t("kind.credit_note", "Credit note");
  return t("kind.invoice", "Invoice");
}

export function BackLink({ fallback, label }: { fallback: string; label: string }) {
  return (
    <button
      type="button"
      onClick={() => goBack(fallback)}
      className="mb-1 inline-flex items-center gap-1 text-[12px] text-muted hover:text-text"
    >
      <ArrowLeft className="size-3.5" aria-hidden />
      {label}
    </button>
  );
}

/** What a page shows instead of a record that cannot be read (deleted, another business's, a
 *  mistyped address): why, and the way back to its list. */
export function MissingRecord({ error, backTo, backLabel }: { error: Error; backTo: string; backLabel: string }) {
  const t = useT();
  const notFound = error.message === "not found";
  return (
    <EmptyState
      icon={<SearchX />}
      title={notFound ? t("missing.title", "Not found") : t("missing.failed", "This page could not be loaded")}
      description={notFound ? t("missing.desc", "It may have been deleted, or it belongs to another business.") : error.message}
      action={
        <Button onClick={() => navigate(backTo)}>
          <ArrowLeft className="size-3.5" aria-hidden />
          {backLabel}
        </Button>
      }
    />
  );
}

export function DocumentLanguageSelect({ value, onChange, id }: { value: string; onChange: (code: string) => void; id?: string }) {
  const { ref } = useApp();
  return (
    <Select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
      {ref.document_languages.map((l) => (
        <option key={l.code} value={l.code}>
          {l.name}
        </option>
      ))}
    </Select>
  );
}
