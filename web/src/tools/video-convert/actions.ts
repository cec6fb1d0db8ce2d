// What the controls of "Convert Videos" do: the goal cards and the advanced settings overlay.
import { change, clickActions, index, value } from "../../actions/media-actions";
import type { ActionTable } from "../../domain/tool-definition";
import { chooseVideoFormat, chooseVideoFps, chooseVideoGoal, chooseVideoQuality, chooseVideoResolution, finishVideoCustomOverlay } from "./rules";

export const videoConvertActions: ActionTable = clickActions({
  "video-convert-goal": change((record, element) => chooseVideoGoal(record, index(element))),
  "video-convert-open": change((record) => ({ ...record, videoConvertAdvancedOpen: true })),
  "video-convert-format": change((record, element) => chooseVideoFormat(record, value(element))),
  "video-convert-quality": change((record, element) => chooseVideoQuality(record, Number(value(element)))),
  "video-convert-resolution": change((record, element) => chooseVideoResolution(record, value(element))),
  "video-convert-fps": change((record, element) => chooseVideoFps(record, value(element))),
  "video-convert-done": change(finishVideoCustomOverlay),
  "video-convert-cancel": change((record) => ({ ...record, videoConvertAdvancedOpen: false })),
});
