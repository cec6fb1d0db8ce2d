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
import type { AudioConvertState } from "./rules-record";

export const audioConvertActions: ActionTable = clickActions({
  "audio-convert-goal": change<AudioConvertState>((record, element) => chooseAudioGoal(record, index(element))),
  "audio-convert-open": change<AudioConvertState>(openAudioCustomOverlay),
  "audio-convert-format": change<AudioConvertState>((record, element) => chooseAudioFormat(record, value(element))),
  "audio-convert-preset": change<AudioConvertState>((record, element) => chooseAudioPreset(record, value(element))),
  "audio-convert-quality": change<AudioConvertState>((record, element) => chooseMp3Quality(record, Number(value(element)))),
  "audio-convert-size": change<AudioConvertState>((record, element) => chooseMp3Size(record, value(element))),
  "audio-convert-channels": change<AudioConvertState>((record, element) => chooseMp3Channels(record, value(element))),
  "audio-convert-done": change<AudioConvertState>(finishAudioCustomOverlay),
  "audio-convert-cancel": change<AudioConvertState>(closeAudioCustomOverlay),
});
