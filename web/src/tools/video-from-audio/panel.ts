// The tool's panel: what its screens, its run and its controls bring, loaded when it first opens.
import { definePanel } from "../../domain/tool-definition";
import { videoFromAudioScreen } from "./screen";
import { videoFromAudioActions } from "./actions";
import { videoFromAudioRun } from "./screen-run";

export const videoFromAudioPanel = definePanel({
  slots: [videoFromAudioScreen, videoFromAudioRun],
  actions: videoFromAudioActions,
});
