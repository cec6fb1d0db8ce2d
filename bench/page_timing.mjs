// Timing inside the page, free of the driver's own round trips (its checks before a click and its
// polling for an element cost a loaded machine hundreds of milliseconds): from a click on a
// button to the frame after an element shows, as the user sees it.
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
