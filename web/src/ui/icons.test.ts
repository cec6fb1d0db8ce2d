import { describe, expect, it } from "vitest";
import { iconPaths, renderIcon } from "./icons";

const iconNames = Object.keys(iconPaths);

describe("icons", () => {
  it("draws the 52 names as plain path data", () => {
    expect(iconNames).toHaveLength(52);
    for (const name of iconNames) {
      expect(iconPaths[name], name).toMatch(/^M[-0-9. MLAHVZ]+Z$/);
    }
  });

  it("renders decorative, in the text colour, 18 pixels by default", () => {
    const holder = document.createElement("div");
    holder.innerHTML = renderIcon("lock").text + renderIcon("no-such-name", 32).text;
    const [lock, fallback] = Array.from(holder.querySelectorAll("svg"));
    expect(lock.getAttribute("viewBox")).toBe("0 0 640 640");
    expect(lock.getAttribute("fill")).toBe("currentColor");
    expect(lock.getAttribute("aria-hidden")).toBe("true");
    expect([lock.getAttribute("width"), lock.getAttribute("height")]).toEqual(["18", "18"]);
    expect(fallback.getAttribute("width")).toBe("32");
    expect(fallback.querySelector("path")?.getAttribute("d")).toBe(iconPaths["layout-dashboard"]);
  });
});
