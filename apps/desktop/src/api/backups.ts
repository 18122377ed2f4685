// Backups: the setting, a backup now and the restore.
import type { BackupAnswer, BackupConfig } from "../backups/backupForm";
import { changeCommand, readCommand } from "../shell/command";

export const getBackupConfig = readCommand<Record<string, never>, BackupAnswer>("get_backup_config");
export const saveBackupConfig = changeCommand<{ config: BackupConfig }>("save_backup_config");
/** Answers the archive's path. */
export const backupNow = changeCommand<{ folder: string }, string>("backup_now");
export const restoreBackup = changeCommand<{ path: string }>("restore_backup");
