// Values the page build puts in (vite.config.ts).

// The official download location, from the same build setting as the core's.
declare const __CORVANTHEL_DOWNLOADS_LOCATION__: string;
