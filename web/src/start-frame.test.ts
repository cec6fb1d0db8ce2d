// The start-up frame written into index.html is the page's own first render, so the first paint
// needs no script and the script's first render changes nothing on screen.
// `UPDATE_START_FRAME=1 npx vitest run src/start-frame.test.ts` writes the current frame in.
import { describe, expect, it } from "vitest";
import documentText from "../index.html?raw";
import { createInitialAppState } from "./domain/app-state";
import { renderApp } from "./ui/app-root";
import { pageSlots } from "./page-slots";

declare const process: { env: Record<string, string | undefined>; cwd(): string };

const framePattern = /(<div id="app" data-app-state="starting">)([^\n]*)(<\/div><!-- start-up frame end -->)/;

describe("the start-up frame in index.html", () => {
  it("is the markup of the page's first render", async () => {
    const frame = renderApp(createInitialAppState(), pageSlots, true).text;
    const match = framePattern.exec(documentText);
    expect(match, "index.html has no start-up frame in its #app root").not.toBeNull();
    if (process.env.UPDATE_START_FRAME && match?.[2] !== frame) {
      // Node's own module, named at run time: the page's sources carry no Node types.
      const fs = await import(/* @vite-ignore */ ["node", "fs"].join(":"));
      const updated = documentText.replace(framePattern, (_all, open: string, _old: string, close: string) => open + frame + close);
      // Tests run in web/, beside index.html.
      fs.writeFileSync(`${process.cwd()}/index.html`, updated);
      return;
    }
    expect(match?.[2], "the frame in index.html is stale: rerun with UPDATE_START_FRAME=1").toBe(frame);
  });
});
