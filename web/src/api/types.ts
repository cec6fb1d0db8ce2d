// Records that cross the boundary between the page and the core, with the field names as sent.

export interface AppInfo {
  name: string;
  version: string;
  platform: string;
  support_directory: string;
  default_save_folder: string;
  e2e_mode?: boolean;
}

export interface PreferencesSnapshot {
  default_file_ordering: string;
  values: Record<string, string>;
}

export interface ActivityStats {
  successful_runs: number;
  failed_runs: number;
  files_processed: number;
  bytes_saved: number;
}

export interface ActivityRecord {
  version: number;
  id: string;
  tool: string;
  status: string;
  title: string;
  detail: string;
  started_at: string;
  completed_at: string;
  duration_seconds: number;
  input_count: number;
  output_count: number;
  bytes_before: number;
  bytes_after: number;
  action_path: string;
  action_label: string;
  error_summary: string;
}

export interface ActivitySummary {
  stats: ActivityStats;
  recent_records: ActivityRecord[];
}

export type JobState = "running" | "finished" | "failed" | "cancelled";

export interface RunResult {
  ok: boolean;
  cancelled: boolean;
  message: string;
  summary: string;
  output_path: string;
  output_count: number;
  bytes_before: number;
  bytes_after: number;
  files_discovered?: number;
  file_names?: string[];
  file_bytes_before?: number[];
  file_bytes_after?: number[];
  // A note on each finished file beside file_names ("" for none); empty when no file has one.
  file_notes?: string[];
  pending_input_paths?: string[];
  pending_input_names?: string[];
  pending_input_bytes?: number[];
  skipped_file_names?: string[];
  // Why each skipped file was skipped, in the same order; empty when the tool gives none.
  skipped_file_reasons?: string[];
  output_root?: string;
  pending_urls?: string[];
  resume_url_index?: number;
  duplicate_finder?: Record<string, unknown> | null;
  temp_files_cleaner?: Record<string, unknown> | null;
  cleanup_disk?: Record<string, unknown> | null;
}

export interface JobSnapshot {
  tool_id: string;
  state: JobState;
  progress: number;
  message: string;
  completed_files?: number | null;
  total_files?: number | null;
  current_file?: string | null;
  bytes_saved?: number | null;
  current_file_progress?: number | null;
  result?: RunResult | null;
}

export interface StartJobRequest {
  tool_id: string;
  inputs: string[];
  visual_inputs?: string[];
  urls: string[];
  output?: string;
  output_dir?: string;
  preset?: string;
  password?: string;
  dry_run: boolean;
  options?: Record<string, string>;
}

export interface ScanToolInputResult {
  root_path: string;
  is_directory: boolean;
  accepted_paths: string[];
  rejected_paths: string[];
  matched_cap_hit: boolean;
  walk_budget_hit: boolean;
  error: string | null;
  permission_denied: boolean;
}

export interface ScanToolInputResultView {
  rootPath: string;
  isDirectory: boolean;
  acceptedPaths: string[];
  rejectedPaths: string[];
  matchedCapHit: boolean;
  walkBudgetHit: boolean;
  error: string | null;
  permissionDenied: boolean;
}

export interface EditTemplate {
  id: string;
  name: string;
  subtitle: string;
  source: string;
  operation_count: number;
}

export interface UpdateCheckResult {
  current_version: string;
  latest_version: string;
  update_available: boolean;
  installer_path?: string;
}

export interface BootstrapResult {
  ok: boolean;
  message: string;
}

export interface BootstrapProgress {
  completed: number;
  total: number;
  message: string;
}

// The installer download as it arrives; total_bytes is null when the site declared no size.
export interface UpdateDownloadProgress {
  received_bytes: number;
  total_bytes: number | null;
}

export interface BootstrapVerifyEntry {
  name: string;
  resolved: boolean;
  path: string;
}

export interface BootstrapVerifyResult {
  ok: boolean;
  tools: BootstrapVerifyEntry[];
}

export interface MediaAccessCheckResult {
  ok: boolean;
  summary: string;
  detail: string;
  cookie_access_blocked: boolean;
  blocked_browser: string;
}

export interface DetectedBrowser {
  ytdlp_key: string;
  label: string;
}

export interface MediaCookieBrowserScan {
  browsers: DetectedBrowser[];
  env_override_active: boolean;
}

export interface VideoDimensions {
  width: number;
  height: number;
}

export interface CleanupDiskActionResult {
  ok: boolean;
  bytes_reclaimed: number;
  path: string;
  message: string;
}

export interface FileDialogFilter {
  name: string;
  extensions: string[];
}

export interface FilePickerOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: FileDialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}
