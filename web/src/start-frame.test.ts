// The build writes the page's first render into index.html's root, so the first paint needs no
// script and the script's first render changes nothing on screen.
import { describe, expect, it } from "vitest";
import documentText from "../index.html?raw";
import { createInitialAppState } from "./domain/app-state";
import { renderApp } from "./ui/app-root";
import { pageSlots } from "./page-slots";
import { startFrameMarker, withStartFrame } from "./start-frame";

describe("the start-up frame", () => {
  it("fills index.html's root with the markup of the page's first render", () => {
    const frame = renderApp(createInitialAppState(), pageSlots, true).text;
    const built = withStartFrame(documentText);
    expect(built).toContain(`<div id="app" data-app-state="starting">${frame}</div>`);
    expect(built).not.toContain(startFrameMarker);
    expect(frame).toContain('data-tool-id="pdf_compress"');
  });

  it("refuses a document whose root has no place for it", () => {
    expect(() => withStartFrame(documentText.replace(startFrameMarker, ""))).toThrow(/no <!-- start-up frame --> marker/);
  });
});
