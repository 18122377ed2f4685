import { describe, expect, it } from "vitest";
import { buttonVariants } from "./Button";
import { mergeClasses } from "./cn";

describe("merging classes", () => {
  it.each([
    // A caller's background replaces the kit's surface, and the other way round.
    ["a green button", [buttonVariants(), "border-0 bg-[#25D366] text-white"], ["bg-[#25D366]", "text-white"], ["surface"]],
    ["a surface over a transparent background", ["bg-transparent", "surface"], ["surface"], ["bg-transparent"]],
    // Other properties of the kit's classes stay.
    ["another background", ["surface border-app tabular", "bg-surface-2"], ["border-app", "tabular", "bg-surface-2"], ["surface"]],
  ])("%s", (_name, parts, kept, dropped) => {
    const classes = mergeClasses(...parts).split(" ");
    for (const c of kept) expect(classes).toContain(c);
    for (const c of dropped) expect(classes).not.toContain(c);
  });
});
