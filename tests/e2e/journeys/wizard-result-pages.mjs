// The running card and the results pages of a media tool and of the duplicate finder, drawn
// from job events sent by the page server, in both looks and without an accessibility finding.
// The duplicate finder's success and stopped pages follow its clean-up plan, not a scan.
import assert from "node:assert/strict";

// Twelve looks checked, each with a screenshot and an accessibility run.
export const setup = { timeoutMs: 100000 };

const outcome = (overrides) => ({
  ok: true,
  cancelled: false,
  message: "",
  summary: "",
  output_path: "",
  output_count: 0,
  bytes_before: 0,
  bytes_after: 0,
  ...overrides,
});

const tools = [
  {
    toolId: "audio_convert",
    running: { completed_files: 1, total_files: 3, current_file: "/music/b side.wav", current_file_progress: 0.4 },
    pages: [
      {
        kind: "success",
        title: "All done!",
        result: outcome({ output_count: 3, file_names: ["a.mp3", "b side.mp3", "c.mp3"], output_root: "/music/converted" }),
      },
      {
        kind: "stopped",
        title: "Process cancelled",
        result: outcome({ ok: false, cancelled: true, output_count: 1, file_names: ["a.mp3"] }),
      },
      {
        kind: "failed",
        title: "Could not finish",
        result: outcome({ ok: false, message: "The audio helper stopped: Invalid data found when processing input" }),
      },
    ],
  },
  {
    toolId: "duplicate_file_finder",
    running: { completed_files: 0, total_files: 0 },
    pages: [
      {
        kind: "failed",
        title: "Could not finish",
        result: outcome({ ok: false, message: "Could not read /photos/locked." }),
      },
    ],
  },
];

export default async function journey(j) {
  const { page } = j;
  for (const tool of tools) {
    await page.locator(`[data-sidebar-tool-id="${tool.toolId}"]`).first().click();
    for (const [index, shown] of tool.pages.entries()) {
      await j.emit("job-progress", { tool_id: tool.toolId, state: "running", progress: 0.4, message: "", ...tool.running });
      await page.locator(`[data-progress-surface="running-card"][data-running-tool="${tool.toolId}"]`).waitFor();
      if (index === 0) {
        await j.inBothLooks(`${tool.toolId}-running`);
      }
      const state = shown.kind === "stopped" ? "cancelled" : shown.kind === "success" ? "finished" : "failed";
      await j.emit("job-complete", { tool_id: tool.toolId, state, progress: 1, message: "", result: shown.result });
      const results = page.locator(`[data-results-page="${shown.kind}"]`);
      await results.waitFor();
      assert.equal(await results.locator("h2").first().textContent(), shown.title);
      await j.inBothLooks(`${tool.toolId}-${shown.kind}`);
    }
  }
}
