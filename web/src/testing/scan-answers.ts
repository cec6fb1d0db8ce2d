// Tests: scripted answers of the input scan.
import type { ScanToolInputResult } from "../api/types";

// "scan_tool_input" for a picked file that is taken as it is.
export function acceptedFileScan(args: unknown): ScanToolInputResult {
  const { path } = args as { path: string };
  return { root_path: path, is_directory: false, accepted_paths: [path], rejected_paths: [], matched_cap_hit: false, walk_budget_hit: false, error: null, permission_denied: false };
}
