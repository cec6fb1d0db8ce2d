// The page's tool list agrees with the core's: the same ids, the same tools that run without
// the helper programs, the same activity kinds. The build writes the core's list from its tool
// table (corvanthel-tool-list); `make test` names the file in CORVANTHEL_CORE_TOOLS.
import { describe, expect, it } from "vitest";
import { pageTools } from "../tools";

declare const process: { env: Record<string, string | undefined> };

interface CoreTool {
  id: string;
  needs_helpers: boolean;
  activity_kind: string;
}

const listPath = process.env.CORVANTHEL_CORE_TOOLS ?? "../build/dev/core-tools.json";

// Tests run in web/. Node's own module is named at run time: the page's sources carry no Node types.
async function coreTools(): Promise<CoreTool[]> {
  const fs = await import(/* @vite-ignore */ ["node", "fs"].join(":"));
  if (!fs.existsSync(listPath)) {
    throw new Error(`No core tool list at ${listPath}: build the core first (make build), or name the file in CORVANTHEL_CORE_TOOLS.`);
  }
  return (JSON.parse(fs.readFileSync(listPath, "utf8")) as { tools: CoreTool[] }).tools;
}

const byId = <T extends { id: string }>(rows: readonly T[]) => [...rows].sort((left, right) => left.id.localeCompare(right.id));

describe("the page's tools and the core's", () => {
  it("are the same tools, with the same helper needs and activity kinds", async () => {
    const core = byId(await coreTools()).map((tool) => ({ id: tool.id, helperFree: !tool.needs_helpers, activityKind: tool.activity_kind }));
    const page = byId(pageTools).map((tool) => ({
      id: tool.id,
      helperFree: tool.catalogue.helperFree === true,
      activityKind: tool.catalogue.activityKind ?? "Unknown",
    }));
    expect(page).toEqual(core);
  });
});
