// Values the page build puts in (vite.config.ts).

// The official download location, from the same build setting as the core's.
declare const __CORVANTHEL_DOWNLOADS_LOCATION__: string;

// The core's tool list as its build writes it (core-tools.json); domain/catalogue-core.ts reads it.
declare const __CORVANTHEL_CORE_TOOLS__: readonly {
  id: string;
  title: string;
  needs_helpers: boolean;
  activity_kind: string;
  input_kind: string | null;
  input_extensions: string[];
}[];

// Tests: the option keys each tool of the core's list declares, by tool id (core-tools.json's
// "options"): its kind, whether it is read from the option map or the request's preset, and a
// second key read in its place.
declare const __CORVANTHEL_CORE_TOOL_OPTIONS__: Readonly<
  Record<string, readonly { key: string; kind: string; source: "options" | "preset" | "options_then_preset"; alias?: string }[] | undefined>
>;
