// Files the user chose, and the places the desktop opens for them.
import { changeCommand, readCommand } from "../shell/command";

export const readTextFile = readCommand<{ path: string }, string>("read_text_file");
/** A file under the data folder as a data: URL; null when there is none. */
export const readFileDataUrl = readCommand<{ rel_path: string }, string | null>("read_file_data_url");
export const writeTextFile = changeCommand<{ path: string; contents: string }>("write_text_file");
export const revealPath = changeCommand<{ path: string }>("reveal_path");
export const openDataFolder = changeCommand<Record<string, never>>("open_data_folder");
