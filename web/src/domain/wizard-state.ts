// The wizard's one record per tool and the shapes it is made of; its rules are in wizard.ts.
import type { RunResult } from "../api/types";
import type { DestinationSettings } from "./destination";
import type { ToolInputAlert, ToolInputEntry } from "./tool-input";

export type WizardStepId = "input" | "visuals" | "order" | "options" | "destination" | "running" | "results";

// Records of the screens that fill them; opaque to the frame.
export type ScreenRecord = Record<string, unknown>;

export interface ToolWizardState {
  toolId: string;
  activeStep: WizardStepId;
  inputEntries: ToolInputEntry[];
  inputAlert?: ToolInputAlert;
  inputAddMoreExpanded: boolean;
  totalInputBytes?: number;
  urls: string[];
  preset: string;
  password: string;
  passwordConfirm: string;
  passwordShowPassword: boolean;
  passwordMode: "protect" | "unlock";
  passwordDestination: ScreenRecord;
  passwordDestinationOverlayOpen: boolean;
  passwordDefaultSaveFolder?: string;
  outputDir: string;
  outputFile: string;
  destination: DestinationSettings;
  destinationOverlayOpen: boolean;
  runEnabled: boolean;
  blockedHint: string;
  jobMessage: string;
  jobProgress: number;
  jobCancelling: boolean;
  jobCompletedFiles?: number;
  jobTotalFiles?: number;
  jobCurrentFile?: string;
  jobBytesSaved?: number;
  jobCurrentFileProgress?: number;
  result?: RunResult;
  pendingInputPaths?: string[];
  compressResumeMergePending?: boolean;
  compressPriorFileNames?: string[];
  compressPriorBytesBefore?: number[];
  compressPriorBytesAfter?: number[];
  mergeOrderPaths: string[];
  // Paths the user took out of the combine order; a sync never brings them back.
  mergeOrderExcludedPaths: string[];
  // Input entries the combine order has taken in; paths of entries added later come back.
  mergeOrderSeenEntryIds?: string[];
  mergeRearrangeOpen: boolean;
  mergeOrderSelection: number[];
  mergeOutputFilename: string;
  mergeOutputFilenameChosen?: boolean;
  mergeOutputDirectory: string;
  mergeDefaultSaveFolder?: string;
  mergeDestinationOverlayOpen: boolean;
  splitMode: string;
  splitPagesSpec: string;
  splitPagesPerChunk: number;
  splitExtractImages: boolean;
  splitImageNameMode: string;
  splitExtraOptionsOpen: boolean;
  urlText: string;
  safeFilenames: boolean;
  convertForCompatibility: boolean;
  mediaOutputDirectory: string;
  mediaUniqueSubstring: string;
  mediaDestinationOverlayOpen: boolean;
  mediaDefaultSaveFolder?: string;
  resumeUrlIndex?: number;
  audioConvertActiveGoal: number;
  audioConvertOutputFormat: "mp3" | "aac" | "flac" | "ogg" | "wav";
  audioConvertCustomOverlayOpen: boolean;
  audioConvertMp3QualityTier: number;
  audioConvertMp3Bitrate: string;
  audioConvertMp3Channels: string;
  videoConvertActiveGoal: number;
  videoConvertOutputFormat: "mp4" | "mkv" | "mov" | "webm" | "avi" | "gif" | "audio";
  videoConvertAdvancedOpen: boolean;
  videoConvertQualityTier: number;
  videoConvertResolution: "original" | "1080p" | "720p" | "480p";
  videoConvertFps: "original" | "60" | "30";
  audioEditOperations: ScreenRecord[];
  audioEditUseCustomSequence: boolean;
  audioEditSequenceOverlayOpen: boolean;
  audioEditExpandedOperationIndex?: number;
  audioEditFavoriteKinds: string[];
  audioEditCatalogSearch: string;
  audioEditTemplates: EditTemplateRecord[];
  videoEditOperations: ScreenRecord[];
  videoEditUseCustomSequence: boolean;
  videoEditSequenceOverlayOpen: boolean;
  videoEditExpandedOperationIndex?: number;
  videoEditFavoriteKinds: string[];
  videoEditCatalogSearch: string;
  videoEditTemplates: EditTemplateRecord[];
  videoEditResizeAdvanced: boolean;
  videoEditCropAdvanced: boolean;
  videoEditProbeRef?: { width: number; height: number };
  visualEntries: ToolInputEntry[];
  visualInputAlert?: ToolInputAlert;
  visualAddMoreExpanded: boolean;
  visualOrderPaths: string[];
  // Paths the user took out of the visual order; a sync never brings them back.
  visualOrderExcludedPaths: string[];
  // Visual entries already seen by the last sync; a later one may bring a removed path back.
  visualKnownEntryIds: string[];
  visualOrderMode: "folder" | "manual";
  visualAdvancedOpen: boolean;
  visualHasFolderInput: boolean;
  imageDurationSeconds: number;
  transition: string;
  transitionDurationSeconds: number;
  // The transition length field as typed, until Done or leaving the step reads it.
  transitionDurationDraft?: string;
  loopWarning?: string;
  mergeTransitionMode: "same" | "different";
  mergeUniformTransition: "none" | "fade" | "dissolve" | "slide" | "wipe";
  mergeUniformDuration: number;
  mergeGapTransitions: string[];
  mergeGapDurations: number[];
  duplicateJobPhase: "scan" | "cleanup";
  duplicateScanResult?: ScreenRecord & { groups?: unknown[] };
  duplicateFileScope: string;
  duplicateCustomExtensions: string;
  duplicateMinSizeMb: number;
  duplicateGroupsExpanded: boolean;
  duplicateAction: string;
  duplicateMoveFolder: string;
  duplicateConfirmOpen: boolean;
  duplicateConfirmAccepted: boolean;
  duplicateConfirmSnapshot?: ScreenRecord;
  tempScanPreset: "shallow" | "normal" | "deep";
  tempJobPhase: "scan" | "cleanup";
  tempScanResult?: ScreenRecord & { total_bytes?: number };
  tempExpandedCategories: Record<string, boolean>;
  tempCleanupSelection: string[];
  tempConfirmOpen: boolean;
  tempConfirmAccepted: boolean;
  tempConfirmSnapshot?: ScreenRecord;
  cleanupScanPreset: "fast" | "balanced" | "deep";
  cleanupJobPhase: "scan";
  cleanupScanResult?: ScreenRecord;
  cleanupExtraRoots: string[];
  cleanupSessionBytesReclaimed: number;
  cleanupSessionActions: ScreenRecord[];
  cleanupConfirmOpen: boolean;
  cleanupConfirmTarget?: ScreenRecord;
  cleanupBigFilesExpanded: boolean;
  cleanupBigFoldersExpanded: boolean;
}

// An edit template as the wizard keeps it: its id and operations.
export interface EditTemplateRecord {
  id: string;
  operations: ScreenRecord[];
  [key: string]: unknown;
}

export interface MergeDestination {
  fileName: string;
  folder: string;
}

export interface DestinationContext {
  defaultSaveFolder: string | undefined;
  preferenceValues: Readonly<Record<string, string>>;
}
