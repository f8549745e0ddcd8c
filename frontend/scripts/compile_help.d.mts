export const helpRoot: string;
export function compilePage(markdown: string): string;
export function compileAll(root?: string): Map<string, string>;
export function stalePages(root?: string): string[];
