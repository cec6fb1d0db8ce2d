// Edit Audio Files: the options step and the preset tiles of an expanded sequence card.
import { audioEditDestinationCheck, audioEditOptionsCheck, audioEditRules, audioEditTiles, isTileMarked } from "./rules";
import type { WizardSlots } from "../../domain/wizard-slots";
import type { ScreenRecord } from "../../domain/wizard-state";
import { html, type Markup } from "../../markup";
import { renderEditOptions, type SequenceView } from "../../ui/tools/edit-sequence";
import { renderChoices } from "../../ui/tools/media-controls";
import type { AudioEditState } from "./rules-record";

function renderTiles(_record: AudioEditState, operation: ScreenRecord, index: number): Markup {
  const tiles = audioEditTiles(String(operation.kind));
  if (tiles.length === 0) {
    return html``;
  }
  return renderChoices(
    { toolId: "audio_edit", action: "audio-edit-tile", label: "Presets", look: "tile", data: { index } },
    tiles.map((tile, position) => ({ label: tile.label, value: String(position), isMarked: isTileMarked(operation, tile) })),
  );
}

export const audioEditView: SequenceView = {
  rules: audioEditRules,
  searchPlaceholder: "Search available edits",
  renderSettings: renderTiles,
};

export function renderAudioEditOptions(record: AudioEditState): Markup {
  return renderEditOptions(audioEditView, record);
}

export const audioEditScreen: WizardSlots<AudioEditState> = {
  options: {
    render: (record, step) => (step === "options" ? renderAudioEditOptions(record) : undefined),
    check: audioEditOptionsCheck,
  },
  destination: { check: audioEditDestinationCheck },
};
