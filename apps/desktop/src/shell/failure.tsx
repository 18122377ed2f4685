// A read that failed: its text goes to the frame's error toast once, and the screen shows the
// same text where the data would stand, so a failure is never taken for an empty period.
import { CircleAlert } from "lucide-react";
import { useEffect } from "react";
import { useT } from "../i18n";
import { EmptyState } from "../ui";
import { errorText, useApp } from "./app";

/** Hands each new error of a query to the frame's error handler. */
export function useReportedError(error: Error | null | undefined): void {
  const { onError } = useApp();
  useEffect(() => {
    if (error) onError(error);
  }, [error, onError]);
}

export function QueryFailure({ error, className }: { error: unknown; className?: string }) {
  const t = useT();
  return (
    <div role="alert" className={className}>
      <EmptyState
        icon={<CircleAlert />}
        title={t("common.load_failed", "Couldn't load this")}
        description={<span className="selectable break-words whitespace-pre-wrap">{errorText(error)}</span>}
      />
    </div>
  );
}
