// The little of Node's API the page's tests read the build tree with; the page itself has none.
declare module "node:fs" {
  export function readFileSync(path: string, encoding: "utf8"): string;
  export function existsSync(path: string): boolean;
}

declare const process: { env: Record<string, string | undefined>; cwd(): string };
