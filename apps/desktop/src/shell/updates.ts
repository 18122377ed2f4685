// Update prompts: the automatic check some seconds after start, and "Check now".
import { useEffect } from "react";
import { toast } from "sonner";
import { translate as t } from "../i18n";
import { invokeCommand } from "./bridge";
import { errorText, useApp } from "./app";

interface Update {
  version: string;
  notes?: string;
  date?: string;
}

export const AUTO_CHECK_DELAY_MS = 8000;

async function installAndRestart(): Promise<void> {
  const loading = toast.loading(t("updates.downloading", "Downloading update…"));
  try {
    await invokeCommand("plugin:updater|download_and_install", {});
    toast.dismiss(loading);
    await invokeCommand("plugin:process|restart", {});
  } catch (e) {
    toast.dismiss(loading);
    toast.error(errorText(e));
  }
}

export async function checkForUpdates(manual: boolean): Promise<void> {
  let update: Update | null;
  try {
    update = await invokeCommand<Update | null>("plugin:updater|check", {});
  } catch (e) {
    if (manual) toast.error(t("updates.failed", "Couldn't check for updates: {{e}}", { e: errorText(e) }));
    return;
  }
  if (!update) {
    if (manual) toast.success(t("updates.latest", "You're on the latest version."));
    return;
  }
  toast(t("updates.available", "Tallyvane {{v}} is available", { v: update.version }), {
    duration: Infinity,
    action: { label: t("updates.install", "Install & restart"), onClick: () => void installAndRestart() },
  });
}

/** One automatic check 8 s after the setting `auto_update_check` is (or becomes) exactly true. */
export function useAutoUpdateCheck(): void {
  const on = useApp().boot.app_settings.auto_update_check === true;
  useEffect(() => {
    if (!on) return;
    const timer = window.setTimeout(() => void checkForUpdates(false), AUTO_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [on]);
}
