// What the controls of "Convert Audio" do: the goal cards and the custom settings overlay.
import { change, clickActions, index, value } from "../../actions/media-actions";
import type { ActionTable } from "../../domain/tool-definition";
import {
  chooseAudioFormat,
  chooseAudioGoal,
  chooseAudioPreset,
  chooseMp3Channels,
  chooseMp3Quality,
  chooseMp3Size,
  closeAudioCustomOverlay,
  finishAudioCustomOverlay,
  openAudioCustomOverlay,
} from "./rules";

export const audioConvertActions: ActionTable = clickActions({
  "audio-convert-goal": change((record, element) => chooseAudioGoal(record, index(element))),
  "audio-convert-open": change(openAudioCustomOverlay),
  "audio-convert-format": change((record, element) => chooseAudioFormat(record, value(element))),
  "audio-convert-preset": change((record, element) => chooseAudioPreset(record, value(element))),
  "audio-convert-quality": change((record, element) => chooseMp3Quality(record, Number(value(element)))),
  "audio-convert-size": change((record, element) => chooseMp3Size(record, value(element))),
  "audio-convert-channels": change((record, element) => chooseMp3Channels(record, value(element))),
  "audio-convert-done": change(finishAudioCustomOverlay),
  "audio-convert-cancel": change(closeAudioCustomOverlay),
});
