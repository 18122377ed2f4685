// The page's only door to the back end: the object that the host (the desktop window or the
// dev bridge) injects before any script of the page runs.

export interface TallyvaneBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  isDesktop: boolean;
}

declare global {
  interface Window {
    __TALLYVANE__?: TallyvaneBridge;
  }
}

/** The text with which a command failed, whatever shape the rejection had. */
export class CommandError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "CommandError";
  }

  static from(reason: unknown): CommandError {
    if (reason instanceof CommandError) return reason;
    if (typeof reason === "string") return new CommandError(reason);
    if (reason instanceof Error) return new CommandError(reason.message);
    let text: string;
    try {
      text = JSON.stringify(reason) ?? String(reason);
    } catch {
      text = String(reason);
    }
    return new CommandError(text);
  }
}

const NO_BRIDGE = "The connection to Tallyvane's back end is missing";

export function isDesktop(): boolean {
  return window.__TALLYVANE__?.isDesktop === true;
}

/** Calls a back-end command (or a "plugin:" of the shell) and resolves with its JSON reply. */
export async function invokeCommand<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = window.__TALLYVANE__;
  if (!bridge) throw new CommandError(NO_BRIDGE);
  try {
    return (await bridge.invoke(cmd, args ?? {})) as T;
  } catch (e) {
    throw CommandError.from(e);
  }
}

/** Listens to a back-end event; resolves with the function that stops listening. */
export async function listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const bridge = window.__TALLYVANE__;
  if (!bridge) return () => {};
  return bridge.listen(event, handler);
}
