// A command as the page knows it: its name with the arguments it takes and the reply it gives,
// written once in src/api/ and handed to the query, fetch and mutation hooks, so no screen spells a
// command's name or guesses its reply's type.

export type Args = Record<string, unknown>;

/** A read leaves the data as it was; only the query and fetch hooks ask it. A change is what the
 *  mutation hook runs. Both can be steps of a change of several commands. */
export type CommandKind = "read" | "change";

export interface Command<A extends Args, R, K extends CommandKind = CommandKind> {
  readonly name: string;
  readonly kind: K;
  /** Never set: carries the argument and reply types to the hooks. */
  readonly types?: (args: A) => R;
}

export type ReadCommand<A extends Args, R> = Command<A, R, "read">;
export type ChangeCommand<A extends Args, R> = Command<A, R, "change">;

export function readCommand<A extends Args, R>(name: string): ReadCommand<A, R> {
  return { name, kind: "read" };
}

export function changeCommand<A extends Args, R = unknown>(name: string): ChangeCommand<A, R> {
  return { name, kind: "change" };
}

/** The business every command of a screen is asked about. (A type, not an interface: only a type
 *  alias fits `Args`'s index signature.) */
export type InBusiness = { business_id: number };
