// The first page: the product name and the version the core reports.
import { formatThrownError, getAppInfo, onFileDrop } from "./backend";

export async function renderApp(root: HTMLElement): Promise<void> {
  root.innerHTML = `
    <section class="section corvanthel-hero">
      <div class="container">
        <h1 class="title is-1 corvanthel-title">Corvanthel</h1>
        <p class="subtitle corvanthel-version" data-state="loading">Starting…</p>
        <p class="corvanthel-drops"></p>
      </div>
    </section>`;
  const version = root.querySelector<HTMLElement>(".corvanthel-version")!;
  const drops = root.querySelector<HTMLElement>(".corvanthel-drops")!;
  onFileDrop((paths) => {
    drops.textContent = paths.length === 1 ? "1 file dropped" : `${paths.length} files dropped`;
    console.info(`Corvanthel page received a drop: ${JSON.stringify(paths)}`);
  });
  try {
    const info = await getAppInfo();
    version.textContent = `Version ${info.version}`;
    version.dataset.state = "ready";
    console.info(`Corvanthel page ready: version ${info.version}`);
  } catch (failure) {
    version.textContent = formatThrownError(failure, "Corvanthel could not read its version.");
    version.dataset.state = "failed";
    console.error("Corvanthel page failed:", failure);
  }
}
