// The silent helper set-up's state and its progress percent; the command sequence is in
// api/helpers-setup.ts and the wait card in ui/helpers-setup-card.ts.

export type HelpersSetupStatus = "not_started" | "running" | "ready" | "failed";

export interface HelpersSetupProgress {
  completed: number;
  total: number;
  message: string;
}

export interface HelpersSetupState {
  status: HelpersSetupStatus;
  progress: HelpersSetupProgress;
  errorMessage: string;
}

export const initialHelpersSetupState: HelpersSetupState = {
  status: "not_started",
  progress: { completed: 0, total: 0, message: "" },
  errorMessage: "",
};

export const readyHelpersSetupState: HelpersSetupState = {
  status: "ready",
  progress: { completed: 1, total: 1, message: "" },
  errorMessage: "",
};

export function helpersSetupProgressPercent(state: HelpersSetupState): number {
  if (state.status === "ready") {
    return 100;
  }
  const { completed, total } = state.progress;
  const fraction = total > 0 ? Math.min(1, Math.max(0, completed / total)) : 0;
  return Math.min(99, Math.max(0, Math.round(fraction * 100)));
}
