// The settings screen's backups tab: automatic backups into a folder of the user's choice, a
// backup at once, restoring an archive after a confirmation, and the data folder.
import { FolderOpen, HardDriveDownload, RotateCcw } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import * as backups from "../api/backups";
import * as files from "../api/files";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { openFileDialog, openFolderDialog } from "../shell/dialogs";
import { formatTimestamp } from "../shell/format";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery, useInvalidateAll } from "../shell/query";
import { useDraft } from "../shell/useDraft";
import { Button, Card, ConfirmDialog, Field, Input, LoadingBlock, SaveBar, Select, Switch } from "../ui";
import { configFromForm, formFromConfig, RECENT_COUNT, sizeInKb, type BackupEntry, type BackupForm } from "./backupForm";

type Busy = "save" | "now" | "restore" | null;

const ARCHIVE_FILTER = { name: "Tallyvane backup", extensions: ["zip"] };

export function BackupsTab() {
  const t = useT();
  const { boot } = useApp();
  const invalidateAll = useInvalidateAll();
  const answer = useCommandQuery(backups.getBackupConfig, {});
  const [form, setForm] = useState<BackupForm | null>(null);
  // One marker for the three actions: the latest one started shows its spinner, and the first
  // one to finish clears it.
  const [busy, setBusy] = useState<Busy>(null);
  const [target, setTarget] = useState<string | null>(null);
  // What Save would send is what counts as a change; a save is read back as a new answer.
  const draft = useDraft(form, setForm, (f) => JSON.stringify(configFromForm(f)));
  const { fill, saved } = draft;

  // Every new answer (a backup listed, a run recorded by the scheduler) fills the form while it
  // holds no unsaved change (the draft's rule): a backup taken meanwhile leaves what was typed.
  useEffect(() => {
    if (answer.data) fill(formFromConfig(answer.data.config));
  }, [answer.data, fill]);

  const save = useCommandMutation(backups.saveBackupConfig, {
    success: t("settings.saved", "Settings saved"),
    onStored: (_, { config }) => saved(formFromConfig(config)),
  });
  const backupNow = useCommandMutation<{ folder: string }, string>((invoke, { folder }) => invoke(backups.backupNow, { folder }), {
    onSuccess: (path) => {
      toast.success(t("backup.done", "Backup saved"), {
        action: { label: t("backup.show", "Show"), onClick: () => reveal.mutate(path) },
      });
    },
  });
  // Showing the archive and opening the data folder are courtesies: a refusal is not reported.
  const reveal = useCommandMutation<string>(
    async (invoke, path) => {
      await invoke(files.revealPath, { path }).catch(() => undefined);
    },
    { refresh: "none" },
  );
  const openDataFolder = useCommandMutation<void>(
    async (invoke) => {
      await invoke(files.openDataFolder, {}).catch(() => undefined);
    },
    { refresh: "none" },
  );
  const restore = useCommandMutation<{ path: string }>((invoke, { path }) => invoke(backups.restoreBackup, { path }), {
    refresh: "context",
    success: t("backup.restored", "Backup restored. A safety copy of your previous data was kept."),
    onSuccess: () => {
      setTarget(null);
      void invalidateAll();
      // The restored data has settings of its own: nothing typed here is left to ask about.
      draft.leave("/", false);
    },
  });

  if (!form || !answer.data) return <LoadingBlock />;

  const run = (which: Exclude<Busy, null>, start: (settled: () => void) => void) => {
    setBusy(which);
    start(() => setBusy(null));
  };
  const edit = (change: Partial<BackupForm>) => setForm((f) => (f ? { ...f, ...change } : f));

  const chooseFolder = async () => {
    const folder = await openFolderDialog().catch(() => undefined);
    if (folder) edit({ folder });
  };
  const onSave = () => run("save", (settled) => save.mutate({ config: configFromForm(form) }, { onSettled: settled }));
  const onBackupNow = async () => {
    // A folder picked here serves this backup only; the form keeps its own.
    const folder = form.folder || (await openFolderDialog().catch(() => undefined));
    if (!folder) return;
    run("now", (settled) => backupNow.mutate({ folder }, { onSettled: settled }));
  };
  const onRestoreFile = async () => {
    const path = await openFileDialog([ARCHIVE_FILTER]).catch(() => undefined);
    if (path) setTarget(path);
  };
  const onConfirmRestore = () => {
    if (target) run("restore", (settled) => restore.mutate({ path: target }, { onSettled: settled }));
  };

  const recent = answer.data.backups.slice(0, RECENT_COUNT);
  // The scheduler's record is no edit: it is read from the latest answer, not from a form that may
  // be holding an older one while an edit is unsaved.
  const { last_run_at: lastRunAt, last_error: lastError } = answer.data.config;
  const lastRun = typeof lastRunAt === "string" && lastRunAt !== "" ? lastRunAt : null;

  return (
    <div className="flex flex-col gap-4">
      <Card title={t("backup.scheduled", "Scheduled backups")}>
        <p className="mb-3 text-[12px] text-muted">
          {t(
            "backup.desc",
            "Save automatic backups to any folder. Point it at your OneDrive, iCloud Drive, Dropbox or Google Drive folder and your cloud sync keeps an off-site copy.",
          )}
        </p>
        <Switch checked={form.enabled} onCheckedChange={(enabled) => edit({ enabled })} label={t("backup.enable", "Back up automatically")} />
        {/* The frequency select as wide as its longest option and the count beside it; the folder
            takes the rest, and in a narrow card the two go under it together. */}
        <div className="mt-3 flex flex-wrap gap-4">
          <Field label={t("backup.folder", "Backup folder")} className="min-w-[320px] flex-[1_1_320px]" htmlFor="backup-folder">
            <div className="flex gap-2">
              <Input id="backup-folder" readOnly value={form.folder} title={form.folder || undefined} placeholder={t("backup.choose_folder", "Choose a folder…")} />
              <Button size="icon" className="shrink-0" aria-label={t("backup.choose_folder", "Choose a folder…")} onClick={() => void chooseFolder()}>
                <FolderOpen size={15} />
              </Button>
            </div>
          </Field>
          <div className="flex gap-4">
            <Field label={t("backup.frequency", "Frequency")}>
              <Select id="backup-frequency" className="w-auto" value={form.frequency} onChange={(e) => edit({ frequency: e.target.value })}>
                <option value="daily">{t("backup.daily", "Daily")}</option>
                <option value="weekly">{t("backup.weekly", "Weekly")}</option>
              </Select>
            </Field>
            <Field label={t("backup.keep", "Keep last")} className="w-[88px]">
              <Input id="backup-keep" type="number" min={1} value={form.keep} onChange={(e) => edit({ keep: e.target.value })} />
            </Field>
          </div>
        </div>
        {lastRun && (
          <p className="mt-3 text-[12px] text-muted" data-testid="backup-last-run">
            {t("backup.last", "Last backup: {{when}}", { when: formatTimestamp(lastRun) })}
            {lastError ? (
              <>
                {" — "}
                <span className="text-danger">{lastError}</span>
              </>
            ) : null}
          </p>
        )}
        <SaveBar onSave={onSave} busy={busy === "save"} />
      </Card>

      <Card title={t("backup.manual", "Backup & restore")}>
        <div className="flex flex-wrap gap-2">
          <Button loading={busy === "now"} onClick={() => void onBackupNow()}>
            <HardDriveDownload size={15} />
            {t("backup.now", "Back up now")}
          </Button>
          <Button onClick={() => void onRestoreFile()}>
            <RotateCcw size={15} />
            {t("backup.restore", "Restore from backup…")}
          </Button>
          <Button variant="ghost" onClick={() => openDataFolder.mutate()}>
            <FolderOpen size={15} />
            {t("backup.open_data", "Open data folder")}
          </Button>
        </div>
        <p className="selectable mt-3 text-[12px] break-all text-muted">
          {t("backup.data_location", "Your data is stored at: {{p}}", { p: boot.data_dir })}
        </p>
        {recent.length > 0 && <RecentBackupsList backups={recent} onRestore={setTarget} />}
      </Card>

      <ConfirmDialog
        open={target !== null}
        onOpenChange={(open) => {
          if (!open) setTarget(null);
        }}
        title={t("backup.restore_title", "Restore this backup?")}
        description={t(
          "backup.restore_desc",
          "All current data will be replaced with the contents of the backup. A safety copy of your current data is saved first in the data folder.",
        )}
        confirmLabel={t("backup.restore_confirm", "Replace my data")}
        danger
        loading={busy === "restore"}
        onConfirm={onConfirmRestore}
      />
    </div>
  );
}

function RecentBackupsList({ backups, onRestore }: { backups: BackupEntry[]; onRestore: (path: string) => void }) {
  const t = useT();
  return (
    <div className="mt-4 border-t border-app pt-3" data-testid="recent-backups">
      <div className="mb-1.5 text-[11px] font-semibold tracking-wide text-muted uppercase">{t("backup.recent", "Recent backups")}</div>
      <ul className="flex flex-col">
        {backups.map((b) => (
          <li key={b.path} className="flex items-center justify-between gap-3 py-1 text-[13px]">
            <span className="min-w-0 truncate font-mono text-[12px]">{b.name}</span>
            <span className="flex shrink-0 items-center gap-3 text-muted">
              <span>{sizeInKb(b.size)} KB</span>
              <Button variant="link" size="sm" onClick={() => onRestore(b.path)}>
                {t("backup.restore_this", "Restore")}
              </Button>
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
