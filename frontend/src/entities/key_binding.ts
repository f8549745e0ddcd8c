/** One key binding of the key bindings file: a key (or chord) that runs a command. */
export interface TKeyBinding {
  command: string;
  key: string | string[];
  platform?: string;
  context?: string;
}
