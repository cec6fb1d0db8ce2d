// What the controls of "Edit Audio" do: the shared edit controls, and the tiles of one edit.
import { editSequenceActions, index, sequenceChange, value } from "../../actions/media-actions";
import { sequenceOf, updateEdit } from "../../domain/edit-sequence";
import type { ActionTable } from "../../domain/tool-definition";
import { afterAudioTemplateChosen, audioEditRules, audioEditTiles } from "./rules";
import { audioEditView } from "./screen";

export const audioEditActions: ActionTable = {
  ...editSequenceActions(audioEditView, { afterTemplate: afterAudioTemplateChosen }),
  "audio-edit-tile": {
    handler: sequenceChange(audioEditView, (record, element) => {
      const operation = sequenceOf(audioEditRules, record)[index(element)];
      const tile = operation ? audioEditTiles(String(operation.kind))[Number(value(element))] : undefined;
      return tile ? updateEdit(audioEditRules, record, index(element), tile.fields) : record;
    }),
  },
};
