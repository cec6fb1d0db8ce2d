// What the controls of "Convert Videos" do: the goal cards and the advanced settings overlay.
import { change, clickActions, index, value } from "../../actions/media-actions";
import type { ActionTable } from "../../domain/tool-definition";
import { chooseVideoFormat, chooseVideoFps, chooseVideoGoal, chooseVideoQuality, chooseVideoResolution, finishVideoCustomOverlay, openVideoCustomOverlay } from "./rules";
import type { VideoConvertState } from "./rules-record";

export const videoConvertActions: ActionTable = clickActions({
  "video-convert-goal": change<VideoConvertState>((record, element) => chooseVideoGoal(record, index(element))),
  "video-convert-open": change<VideoConvertState>(openVideoCustomOverlay),
  "video-convert-format": change<VideoConvertState>((record, element) => chooseVideoFormat(record, value(element))),
  "video-convert-quality": change<VideoConvertState>((record, element) => chooseVideoQuality(record, Number(value(element)))),
  "video-convert-resolution": change<VideoConvertState>((record, element) => chooseVideoResolution(record, value(element))),
  "video-convert-fps": change<VideoConvertState>((record, element) => chooseVideoFps(record, value(element))),
  "video-convert-done": change<VideoConvertState>(finishVideoCustomOverlay),
  "video-convert-cancel": change<VideoConvertState>((record) => ({ ...record, videoConvertAdvancedOpen: false })),
});
