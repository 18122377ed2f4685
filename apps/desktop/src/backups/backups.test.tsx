import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import type { FakeBridge } from "../shell/fakeBridge";
import { mountApp } from "../test/mountApp";
import { configFromForm, formFromConfig, sizeInKb, type BackupAnswer, type BackupConfig } from "./backupForm";

beforeEach(() => changeLanguage("en"));

const DEFAULTS: BackupConfig = { enabled: false, folder: "", frequency: "daily", keep: 14, last_run_at: null, last_path: null, last_error: null };

describe("the backup form", () => {
  it.each([
    ["", 14],
    ["0", 14],
    ["letters", 14],
    ["7", 7],
    [" 30 ", 30],
    ["1000", 1000], // the back end brings it to 365
    ["-1", -1], // sent as typed, for the back end to refuse with its reason
    ["2.5", 2.5],
  ])("sends a typed keep of %j as %j", (typed, sent) => {
    expect(configFromForm({ ...formFromConfig(DEFAULTS), keep: typed }).keep).toBe(sent);
  });

  it("sends the scheduler's record unchanged and shows sizes in whole KB", () => {
    const stored = { ...DEFAULTS, last_run_at: "2026-03-01T14:05:09+01:00", last_error: "disk full" };
    expect(configFromForm(formFromConfig(stored))).toEqual(stored);
    expect([sizeInKb(511), sizeInKb(512), sizeInKb(1535), sizeInKb(1536), sizeInKb(0)]).toEqual([0, 1, 1, 2, 0]);
  });
});

describe("the backups tab", () => {
  let bridge: FakeBridge;
  let answer: BackupAnswer;
  let dialogs: unknown[];

  const archives = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      name: `Tallyvane-backup-2026-03-${String(20 - i).padStart(2, "0")}_120000.zip`,
      path: `/sync/Tallyvane-backup-2026-03-${String(20 - i).padStart(2, "0")}_120000.zip`,
      size: 1536 * (i + 1),
    }));

  beforeEach(() => {
    answer = { backups: [], config: { ...DEFAULTS } };
    dialogs = [];
    bridge = mountApp("/settings?tab=backups", {
      get_backup_config: () => answer,
      save_backup_config: () => null,
      backup_now: ({ folder }) => `${folder}/Tallyvane-backup-2026-03-21_090000.zip`,
      restore_backup: ({ path }) => {
        if (String(path).endsWith("bad.zip")) throw "This file is not a Tallyvane backup";
        return "/d/safety-backups/Tallyvane-backup-2026-03-21_090100.zip";
      },
      reveal_path: () => null,
      open_data_folder: () => {
        throw "no file manager";
      },
      "plugin:dialog|open": () => dialogs.shift() ?? null,
    });
  });

  it("fills the form from the stored setting and saves it with keep converted", async () => {
    answer.config = { ...DEFAULTS, enabled: true, folder: "/sync", frequency: "weekly", keep: 30 };
    await screen.findByText("Scheduled backups");
    expect((screen.getByPlaceholderText("Choose a folder…") as HTMLInputElement).value).toBe("/sync");
    expect((screen.getByDisplayValue("Weekly") as HTMLSelectElement).value).toBe("weekly");
    fireEvent.change(screen.getByRole("spinbutton"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Settings saved");
    const saved = bridge.calls.find((c) => c.cmd === "save_backup_config")!;
    expect(saved.args).toEqual({ config: { ...answer.config, keep: 14 } });
    // The text through the data folder line comes from bootstrap.
    expect(screen.getByText("Your data is stored at: /d")).toBeTruthy();
    // Nothing recorded yet: no last-backup line, and no list without archives.
    expect(screen.queryByTestId("backup-last-run")).toBeNull();
    expect(screen.queryByText("Recent backups")).toBeNull();
  });

  it("asks for a folder when none is set, uses it once, and offers to show the archive", async () => {
    await screen.findByText("Scheduled backups");
    // Cancelled: nothing happens.
    fireEvent.click(screen.getByRole("button", { name: "Back up now" }));
    await waitFor(() => expect(bridge.count("plugin:dialog|open")).toBe(1));
    expect(bridge.count("backup_now")).toBe(0);

    dialogs.push("/picked");
    fireEvent.click(screen.getByRole("button", { name: "Back up now" }));
    await screen.findByText("Backup saved");
    expect(bridge.calls.find((c) => c.cmd === "backup_now")!.args).toEqual({ folder: "/picked" });
    expect((screen.getByPlaceholderText("Choose a folder…") as HTMLInputElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    await waitFor(() => expect(bridge.calls.find((c) => c.cmd === "reveal_path")?.args).toEqual({ path: "/picked/Tallyvane-backup-2026-03-21_090000.zip" }));

    // A folder chosen with the folder button goes into the form and is used without a dialog.
    dialogs.push("/chosen");
    fireEvent.click(screen.getByRole("button", { name: "Choose a folder…" }));
    await waitFor(() => expect((screen.getByPlaceholderText("Choose a folder…") as HTMLInputElement).value).toBe("/chosen"));
    fireEvent.click(screen.getByRole("button", { name: "Back up now" }));
    await waitFor(() => expect(bridge.count("backup_now")).toBe(2));
    expect(bridge.calls.filter((c) => c.cmd === "backup_now")[1].args).toEqual({ folder: "/chosen" });
    expect(bridge.count("plugin:dialog|open")).toBe(3);
  });

  // A backup taken meanwhile (here or by the scheduler) comes back as a new answer; the typed keep
  // is unsaved, so it stays, and leaving asks. What the form does not hold shows the new answer.
  it.each([
    ["Back up now", () => fireEvent.click(screen.getByRole("button", { name: "Back up now" }))],
    ["the scheduler's backup", () => act(() => bridge.emit("backup-completed"))],
  ])("keeps a keep typed before %s finishes, shows its last backup, and asks before leaving it", async (_name, backUp) => {
    answer.config = { ...DEFAULTS, folder: "/sync" };
    bridge.handlers.save_backup_config = ({ config }) => {
      const { last_run_at, last_path, last_error } = answer.config;
      answer = { ...answer, config: { ...(config as BackupConfig), last_run_at, last_path, last_error } };
      return null;
    };
    const keep = (await screen.findByRole("spinbutton")) as HTMLInputElement;
    fireEvent.change(keep, { target: { value: "30" } });
    answer = { backups: archives(1), config: { ...answer.config, last_run_at: "2026-03-20T12:00:00+00:00", last_error: "Disk not found" } };
    backUp();
    await screen.findByTestId("recent-backups");
    expect(keep.value).toBe("30");
    expect(screen.getByTestId("backup-last-run").textContent).toMatch(/^Last backup: .*2026.* — Disk not found$/);
    fireEvent.click(screen.getByRole("tab", { name: "Preferences" }));
    await screen.findByRole("dialog", { name: "Leave without saving?" });
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));

    // Saved, it is read back with the scheduler's record, and the tab is left unasked.
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Settings saved");
    await screen.findByTestId("backup-last-run");
    expect(keep.value).toBe("30");
    fireEvent.click(screen.getByRole("tab", { name: "Preferences" }));
    await waitFor(() => expect(window.location.hash).toBe("#/settings?tab=preferences"));
  });

  it("lists eight archives at most, and a failed restore keeps the dialog for another try", async () => {
    answer.backups = [...archives(9), { name: "Tallyvane-backup-bad.zip", path: "/sync/bad.zip", size: 100 }];
    answer.config = { ...DEFAULTS, folder: "/sync", last_run_at: "2026-03-20T12:00:00+00:00", last_error: "Disk not found" };
    const list = await screen.findByTestId("recent-backups");
    expect(within(list).getAllByRole("listitem")).toHaveLength(8);
    expect(within(list).getByText("Tallyvane-backup-2026-03-20_120000.zip")).toBeTruthy();
    expect(within(list).getByText("2 KB")).toBeTruthy();
    expect(screen.getByTestId("backup-last-run").textContent).toMatch(/^Last backup: .*2026.* — Disk not found$/);

    // Open data folder: a refusal shows nothing.
    fireEvent.click(screen.getByRole("button", { name: "Open data folder" }));
    await waitFor(() => expect(bridge.count("open_data_folder")).toBe(1));

    dialogs.push("/downloads/bad.zip");
    fireEvent.click(screen.getByRole("button", { name: "Restore from backup…" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByRole("heading", { name: "Restore this backup?" })).toBeTruthy();
    expect(bridge.calls.find((c) => c.cmd === "plugin:dialog|open")!.args).toEqual({
      multiple: false,
      filters: [{ name: "Tallyvane backup", extensions: ["zip"] }],
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "Replace my data" }));
    await screen.findByText("This file is not a Tallyvane backup");
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(screen.queryByText("no file manager")).toBeNull();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Replace my data" }));
    await waitFor(() => expect(bridge.count("restore_backup")).toBe(2));
    expect(bridge.calls.filter((c) => c.cmd === "restore_backup").map((c) => c.args.path)).toEqual(["/downloads/bad.zip", "/downloads/bad.zip"]);

    // Cancel clears the target; a listed archive's Restore opens the dialog without a file dialog.
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(within(list).getAllByRole("button", { name: "Restore" })[1]);
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Replace my data" }));
    await screen.findByText("Backup restored. A safety copy of your previous data was kept.");
    expect(bridge.calls.filter((c) => c.cmd === "restore_backup").at(-1)!.args).toEqual({ path: archives(2)[1].path });
    await waitFor(() => expect(window.location.hash).toBe("#/"));
    expect(bridge.count("bootstrap")).toBeGreaterThan(1);
  });
});
