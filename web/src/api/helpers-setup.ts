// The silent helper set-up's command sequence: ensure, finalise, verify.
import type { BootstrapProgress, BootstrapResult, BootstrapVerifyResult } from "./types";

export const BOOTSTRAP_FAILURE_MESSAGE =
  "Corvanthel could not download the helper tools it needs. Check your internet connection and try again.";

export interface HelpersSetupCalls {
  ensureHelpersReady(): Promise<BootstrapResult>;
  finalizeBootstrap(): Promise<BootstrapResult>;
  verifyHelpersReady(): Promise<BootstrapVerifyResult>;
  subscribe<T>(event: string, handler: (payload: T) => void): () => void;
}

// The message of a failed call: its own text when it names the internet, else the fixed one.
export function helpersSetupFailureMessage(failure: unknown): string {
  let text = BOOTSTRAP_FAILURE_MESSAGE;
  if (failure instanceof Error && failure.message.trim() !== "") {
    text = failure.message;
  } else if (typeof failure === "string" && failure.trim() !== "") {
    text = failure;
  }
  return text.includes("internet") ? text : BOOTSTRAP_FAILURE_MESSAGE;
}

// Never fails: a failed call becomes an answer with ok false.
export async function runHelpersSetup(
  calls: HelpersSetupCalls,
  onProgress: (progress: BootstrapProgress) => void,
): Promise<BootstrapResult> {
  onProgress({ completed: 0, total: 1, message: "Checking helper list..." });
  const unsubscribers = [
    calls.subscribe<BootstrapProgress>("bootstrap-progress", (payload) => onProgress(payload)),
    // Listened to for the sequence's duration; it changes nothing shown.
    calls.subscribe("bootstrap-step", () => {}),
  ];
  try {
    const ensured = await calls.ensureHelpersReady();
    if (!ensured.ok) {
      return ensured;
    }
    onProgress({ completed: 1, total: 1, message: "Finishing setup..." });
    const finalized = await calls.finalizeBootstrap();
    if (!finalized.ok) {
      return finalized;
    }
    const verified = await calls.verifyHelpersReady();
    if (!verified.ok) {
      return { ok: false, message: BOOTSTRAP_FAILURE_MESSAGE };
    }
    return { ok: true, message: "" };
  } catch (failure) {
    return { ok: false, message: helpersSetupFailureMessage(failure) };
  } finally {
    for (const unsubscribe of unsubscribers) {
      unsubscribe();
    }
  }
}
