// The German texts, a chunk of their own: loaded when the language is chosen (see ../index.ts).
import type { Files } from "../tables";

const files: Files = import.meta.glob("./de/*.json", { eager: true, import: "default" });
export default files;
