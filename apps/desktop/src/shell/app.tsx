// The application context: the start-up data (`bootstrap`, `reference_data`), the active
// business, and the language and appearance stored in the application settings.
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { bootstrap, referenceData } from "../api/app";
import { setAppSetting } from "../api/settings";
import { changeLanguage, currentLanguage, startLanguage, useT } from "../i18n";
import { invokeCommand, listenEvent } from "./bridge";
import { setCurrencyExponents, setFormatLocale } from "./format";
import { requestLeave } from "./leave";
import { navigateNow } from "./router";
import type { Bootstrap, Business, ReferenceData } from "./types";

export interface AppContextValue {
  boot: Bootstrap;
  ref: ReferenceData;
  business: Business | null;
  businessId: number;
  reload: () => Promise<void>;
  switchBusiness: (id: number) => Promise<void>;
  onError: (error: unknown) => void;
}

const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const ctx = useContext(AppContext);
  if (!ctx) throw new Error("useApp outside provider");
  return ctx;
}

/** The stored active business, else the first listed one, else none. */
export function activeBusiness(boot: Bootstrap): Business | null {
  const id = boot.app_settings.active_business_id;
  const list = boot.businesses;
  if (typeof id === "number" && id !== 0) {
    const found = list.find((b) => b.id === id);
    if (found) return found;
  }
  return list[0] ?? null;
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return String(error);
}

export function showError(error: unknown): void {
  toast.error(errorText(error));
}

/** Sets or removes the "dark" class; a "system" choice is read once, not followed. */
export function applyAppearance(appearance: unknown): void {
  const mode = typeof appearance === "string" && appearance !== "" ? appearance : "system";
  const dark = mode === "dark" || (mode === "system" && window.matchMedia?.("(prefers-color-scheme: dark)").matches);
  document.documentElement.classList.toggle("dark", Boolean(dark));
}

type StartupReads = { booting: Promise<Bootstrap>; reads: Promise<[Bootstrap, ReferenceData]> };

function readStartup(ref: ReferenceData | null): StartupReads {
  const booting = invokeCommand<Bootstrap>(bootstrap.name);
  return { booting, reads: Promise.all([booting, ref ? Promise.resolve(ref) : invokeCommand<ReferenceData>(referenceData.name)]) };
}

let early: StartupReads | null = null;

/** Sends the start-up reads before React draws anything, so that their answers travel while the
 *  page's script still runs; the provider's first load takes them instead of asking again. */
export function startStartupReads(): void {
  const sent = readStartup(null);
  // Their failure is handled where they are taken.
  sent.reads.catch(() => {});
  early = sent;
}

type State =
  | { status: "loading" }
  | { status: "ready"; boot: Bootstrap; ref: ReferenceData }
  | { status: "fatal"; message: string };

/** How long the page's start waits for the first screen's read at most. */
export const FIRST_READ_WAIT_MS = 150;

/** `onBoot` hears each `bootstrap` answer as soon as it comes, before the language and the
 *  reference data are in and the screens are drawn: a screen's first read can start there, and
 *  the promise it returns is the read the first frame waits for (up to `FIRST_READ_WAIT_MS`). */
export function AppProvider({ fallback, onBoot, children }: { fallback: ReactNode; onBoot?: (boot: Bootstrap, client: QueryClient) => Promise<unknown> | void; children: ReactNode }) {
  const queryClient = useQueryClient();
  const [state, setState] = useState<State>({ status: "loading" });
  const refData = useRef<ReferenceData | null>(null);
  const fatal = useRef(false);
  const bootListener = useRef(onBoot);
  useEffect(() => {
    bootListener.current = onBoot;
  }, [onBoot]);

  const reload = useCallback(async () => {
    try {
      const starting = refData.current === null;
      const sent = early ?? readStartup(refData.current);
      early = null;
      const firstRead = sent.booting.then((boot) => bootListener.current?.(boot, queryClient)).catch(() => {});
      const [boot, ref] = await sent.reads;
      refData.current = ref;
      setCurrencyExponents(ref.currencies);
      const stored = boot.app_settings.ui_language;
      const language = typeof stored === "string" && stored !== "" ? stored : startLanguage();
      if (language !== currentLanguage()) await changeLanguage(language);
      applyAppearance(boot.app_settings.appearance);
      setFormatLocale(activeBusiness(boot)?.locale);
      // At start the first screen's read gets a moment to come in, so that the first frame shows
      // its figures: a loading block drawn first costs a whole frame of its own before them.
      if (starting) await Promise.race([firstRead, new Promise((done) => setTimeout(done, FIRST_READ_WAIT_MS))]);
      if (!fatal.current) setState({ status: "ready", boot, ref });
    } catch (e) {
      fatal.current = true;
      setState({ status: "fatal", message: errorText(e) });
    }
  }, [queryClient]);

  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => {
    const stops = [
      listenEvent("data-changed", () => {
        void queryClient.invalidateQueries();
        void reload();
      }),
      listenEvent("backup-completed", () => void queryClient.invalidateQueries()),
    ];
    return () => stops.forEach((p) => void p.then((stop) => stop()));
  }, [queryClient, reload]);

  // Failures that no screen caught (a support link that could not open, for one) still reach the user.
  useEffect(() => {
    const onRejection = (e: PromiseRejectionEvent) => showError(e.reason);
    window.addEventListener("unhandledrejection", onRejection);
    return () => window.removeEventListener("unhandledrejection", onRejection);
  }, []);

  const doSwitch = useCallback(
    async (id: number) => {
      try {
        await invokeCommand(setAppSetting.name, { key: "active_business_id", value: id });
      } catch (e) {
        showError(e);
        return;
      }
      queryClient.clear();
      await reload();
      navigateNow("/");
    },
    [queryClient, reload],
  );
  // Another business's screens replace the current one, so unsaved changes are asked about first;
  // when the user stays, the switch never happens (and the promise never settles).
  const switchBusiness = useCallback((id: number) => new Promise<void>((done) => requestLeave(() => void doSwitch(id).then(done))), [doSwitch]);

  const value = useMemo<AppContextValue | null>(() => {
    if (state.status !== "ready") return null;
    const business = activeBusiness(state.boot);
    return {
      boot: state.boot,
      ref: state.ref,
      business,
      businessId: business?.id ?? 0,
      reload,
      switchBusiness,
      onError: showError,
    };
  }, [state, reload, switchBusiness]);

  if (state.status === "fatal") return <FatalScreen message={state.message} />;
  if (!value) return <>{fallback}</>;
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function FatalScreen({ message }: { message: string }) {
  const t = useT();
  return (
    <div className="flex h-full items-center justify-center p-8">
      <div className="max-w-xl text-center">
        <h1 className="text-lg font-semibold">{t("app.fatal", "Tallyvane couldn't start")}</h1>
        <p className="selectable mt-3 text-[13px] break-words whitespace-pre-wrap text-muted">{message}</p>
      </div>
    </div>
  );
}
