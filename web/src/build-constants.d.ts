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
