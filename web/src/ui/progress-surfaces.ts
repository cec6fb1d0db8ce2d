// The markers by which progress patches find what is on the page. Every element a patch
// changes carries data-progress-field inside its surface.
export const progressSurfaceAttribute = "data-progress-surface";
export const progressFieldAttribute = "data-progress-field";

// Sidebar tool items: data-sidebar-tool-id="TOOL ID", running marker data-running="true|false".
export const sidebarToolAttribute = "data-sidebar-tool-id";
export const runningMarkerAttribute = "data-running";

// The dashboard's running-job row (fields "detail" and "fill").
export const dashboardJobSurface = "dashboard-job";
// The running step's card, with data-running-tool="TOOL ID" (not data-tool-id, which navigates).
export const runningCardSurface = "running-card";

export type PatchResult = "patched" | "needsFullRender" | "noop";

export function surfaceField(surface: ParentNode, name: string): HTMLElement | null {
  return surface.querySelector<HTMLElement>(`[${progressFieldAttribute}="${name}"]`);
}
