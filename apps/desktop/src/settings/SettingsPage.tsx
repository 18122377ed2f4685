// The settings page: a tab list on the left, the chosen tab on the right (?tab=…).
import type { ReactNode } from "react";
import { EmailSettingsTab } from "../email/EmailSettingsTab";
import { useT } from "../i18n";
import { navigate, useRoute } from "../shell/router";
import { BackupsTab } from "../backups/BackupsTab";
import { TaxSettingsTab } from "../taxes/TaxSettingsTab";
import { mergeClasses, PageHeader } from "../ui";
import { BusinessSettingsTab } from "./BusinessSettingsTab";
import { DesignSettings } from "./DesignSettings";
import { NumberingTab } from "./NumberingTab";
import { PreferencesTab } from "./PreferencesTab";

interface SettingsTab {
  id: string;
  key: string;
  label: string;
  content: () => ReactNode;
}

export const SETTINGS_TABS: SettingsTab[] = [
  { id: "business", key: "settings.business", label: "Business", content: () => <BusinessSettingsTab /> },
  { id: "design", key: "settings.design", label: "Invoice design", content: () => <DesignSettings /> },
  { id: "taxes", key: "settings.taxes", label: "Taxes", content: () => <TaxSettingsTab /> },
  { id: "numbering", key: "settings.numbering", label: "Numbering & defaults", content: () => <NumberingTab /> },
  { id: "email", key: "settings.email", label: "Email", content: () => <EmailSettingsTab /> },
  { id: "backups", key: "settings.backups", label: "Backups", content: () => <BackupsTab /> },
  { id: "preferences", key: "settings.preferences", label: "Preferences", content: () => <PreferencesTab /> },
];

export function SettingsPage() {
  const t = useT();
  const route = useRoute();
  const selected = route.query.get("tab") || "business";
  const tab = SETTINGS_TABS.find((x) => x.id === selected);
  return (
    <>
      <PageHeader title={t("nav.settings", "Settings")} />
      <div className="grid grid-cols-[180px_minmax(0,1fr)] gap-6">
        <div className="flex flex-col gap-0.5" role="tablist" aria-orientation="vertical">
          {SETTINGS_TABS.map((x) => (
            <button
              key={x.id}
              type="button"
              role="tab"
              aria-selected={x.id === selected}
              onClick={() => navigate(`/settings?tab=${x.id}`, true)}
              className={mergeClasses(
                "rounded-lg px-3 py-1.5 text-left text-[13px] font-medium text-muted hover:bg-surface-2 hover:text-text",
                x.id === selected && "bg-brand-50 text-brand-700 hover:bg-brand-50 hover:text-brand-700 dark:bg-brand-900/30 dark:text-brand-200 dark:hover:bg-brand-900/30",
              )}
            >
              {t(x.key, x.label)}
            </button>
          ))}
        </div>
        <div className="min-w-0">{tab?.content()}</div>
      </div>
    </>
  );
}
