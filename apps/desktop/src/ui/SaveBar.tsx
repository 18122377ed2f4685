import { useT } from "../i18n";
import { Button } from "./Button";

export interface SaveBarProps {
  onSave: () => void;
  busy?: boolean;
  dirty?: boolean;
}

/** The settings tabs' save row; disabled only while a caller says nothing changed. */
export function SaveBar({ onSave, busy = false, dirty = true }: SaveBarProps) {
  const t = useT();
  return (
    <div className="mt-4 flex justify-end">
      <Button variant="primary" loading={busy} disabled={!dirty} onClick={onSave}>
        {t("common.save_changes", "Save changes")}
      </Button>
    </div>
  );
}
