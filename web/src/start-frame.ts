// The start-up frame: the page's first render, which the build writes into index.html's #app
// root (vite.config.ts) so the first paint needs no script and the script's first render changes
// nothing on screen. Rendered from the sources at build time, so no document lists the tools.
import { createInitialAppState } from "./domain/app-state";
import { renderApp } from "./ui/app-root";
import { pageSlots } from "./page-slots";

// Where index.html's root takes the frame.
export const startFrameMarker = "<!-- start-up frame -->";

export function renderStartFrame(): string {
  return renderApp(createInitialAppState(), pageSlots, true).text;
}

// The document with the frame in place of its marker.
export function withStartFrame(documentText: string, frame: string = renderStartFrame()): string {
  if (!documentText.includes(startFrameMarker)) {
    throw new Error(`index.html's #app root has no ${startFrameMarker} marker`);
  }
  return documentText.replace(startFrameMarker, () => frame);
}
