// Writing a CSV file where the user chooses in the save dialog, with the "Exported" toast.
import { useT } from "../i18n";
import { CSV_FILTER, saveFileDialog } from "./dialogs";
import { CANCELLED, useCommandMutation } from "./mutation";

/** `mutate({ fileName, contents })`; the text is built by the caller at the moment of the export. */
export function useCsvExport() {
  const t = useT();
  return useCommandMutation<{ fileName: string; contents: () => string }>(
    async (invoke, { fileName, contents }) => {
      const path = await saveFileDialog(fileName, [CSV_FILTER]);
      if (!path) return CANCELLED;
      return invoke("write_text_file", { path, contents: contents() });
    },
    { refresh: "none", success: t("common.exported", "Exported") },
  );
}
