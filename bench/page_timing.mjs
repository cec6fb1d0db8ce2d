// What the page benches time inside the page, free of the driver's own round trips (its checks
// before a click and its polling for an element cost a loaded machine hundreds of milliseconds).

// From a click on a button to the frame after an element shows, as the user sees it.
export function clickUntilShown(page, { button, shown, limitMs = 600000 }) {
  return page.evaluate(
    ({ button, shown, limitMs }) =>
      new Promise((resolve, reject) => {
        const target = [...document.querySelectorAll("button")].find((item) => item.textContent.trim() === button);
        if (!target) {
          reject(new Error(`no "${button}" button on the page`));
          return;
        }
        let down = 0;
        const observer = new MutationObserver(() => {
          if (document.querySelector(shown)) {
            observer.disconnect();
            clearTimeout(limit);
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - down), 0));
          }
        });
        // A guard against a hang, not a measure.
        const limit = setTimeout(() => {
          observer.disconnect();
          reject(new Error(`${shown} did not show within ${limitMs} ms of a click on "${button}"`));
        }, limitMs);
        observer.observe(document.body, { subtree: true, childList: true, attributes: true });
        down = performance.now();
        target.click();
      }),
    { button, shown, limitMs },
  );
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// From keydown to the frame after it, for each of `keys` keys typed into the element, one key at a
// time; the median.
export async function keystrokeToPaint(page, selector, keys) {
  await page.evaluate(() => {
    window.__keyTimes = [];
    window.__stopKeyTimes?.();
    const listener = () => {
      const down = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - down), 0));
    };
    document.addEventListener("keydown", listener, true);
    window.__stopKeyTimes = () => document.removeEventListener("keydown", listener, true);
  });
  await page.focus(selector);
  for (let index = 0; index < keys; index += 1) {
    await page.keyboard.press(index % 2 ? "Backspace" : "p");
    await page.waitForFunction((count) => window.__keyTimes.length === count, index + 1);
  }
  return median(await page.evaluate(() => window.__keyTimes));
}

// Counts the page's frames and, per frame, the style patches of the running card's batch bar;
// mostPatchesInOneFrame reads the largest count.
export function countBarPatchesPerFrame(page) {
  return page.evaluate(() => {
    window.__frame = 0;
    window.__patchesPerFrame = new Map();
    const tick = () => {
      window.__frame += 1;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    new MutationObserver((records) => {
      const patches = records.filter((item) => item.attributeName === "style").length;
      window.__patchesPerFrame.set(window.__frame, (window.__patchesPerFrame.get(window.__frame) ?? 0) + patches);
    }).observe(document.querySelector('[data-progress-field="batch-bar"]'), { attributes: true });
  });
}

export const mostPatchesInOneFrame = (page) =>
  page.evaluate(() => Math.max(0, ...window.__patchesPerFrame.values()));
