import type { CombineProfile } from "./combine-order";
import { pdfCombineProfile } from "../tools/pdf-merge/rules-wizard";
import { videoCombineProfile } from "../tools/video-merge/rules";

// The profile of each combine tool, by tool id.
export const combineProfiles: Readonly<Record<string, CombineProfile>> = Object.fromEntries(
  [pdfCombineProfile, videoCombineProfile].map((profile) => [profile.toolId, profile]),
);
