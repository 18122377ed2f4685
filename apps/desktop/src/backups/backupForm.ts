// The backups tab's form and figures, apart from the screen so that their rules can be tested.

/** The application-wide backup setting as `get_backup_config` answers it. */
export interface BackupConfig {
  enabled: boolean;
  folder: string;
  frequency: string;
  keep: number;
  last_run_at: string | null;
  last_path: string | null;
  last_error: string | null;
}

export interface BackupEntry {
  name: string;
  path: string;
  size: number;
}

export interface BackupAnswer {
  backups: BackupEntry[];
  config: BackupConfig;
}

/** The form: the setting, with `keep` as the user types it. */
export type BackupForm = Omit<BackupConfig, "keep"> & { keep: string };

export const DEFAULT_KEEP = 14;
/** How many archives the recent list shows. */
export const RECENT_COUNT = 8;

export function formFromConfig(config: BackupConfig): BackupForm {
  return { ...config, keep: String(config.keep) };
}

/**
 * What Save sends: the form with `keep` as a number; an empty field, letters or 0 become 14. A
 * negative or fractional number is sent as it is, for the back end to refuse with its reason.
 */
export function configFromForm(form: BackupForm): BackupConfig {
  const keep = Number(form.keep);
  return { ...form, keep: !keep ? DEFAULT_KEEP : keep };
}

/** An archive's size in whole KiB, halves rounded up. */
export function sizeInKb(size: number): number {
  return Math.round(size / 1024);
}
