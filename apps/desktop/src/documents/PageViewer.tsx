// Rendered PDF pages, or an A4 placeholder while they are on their way.
import { useT } from "../i18n";
import { Spinner } from "../ui";

export function PageViewer({ pages, loading }: { pages: string[] | undefined; loading: boolean }) {
  const t = useT();
  if (loading || !pages) {
    return (
      <div className="surface flex aspect-[1/1.414] w-full items-center justify-center rounded-lg border border-app" data-testid="page-placeholder">
        <Spinner className="size-6" />
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-4">
      {pages.map((src, i) => (
        <img key={i} src={src} alt={t("documents.page_n", "Page {{n}}", { n: i + 1 })} draggable={false} className="w-full rounded-lg border border-app shadow-md" />
      ))}
    </div>
  );
}
