// The edit screens' built-in templates and default favourites, as the wizard keeps them.
import { AUDIO_EDIT_BUILTIN_TEMPLATES } from "../tools/audio-edit/rules";
import { templateRecords } from "./edit-sequence";
import { VIDEO_EDIT_BUILTIN_TEMPLATES, VIDEO_EDIT_FAVORITE_KINDS } from "../tools/video-edit/rules";
import type { EditTables } from "./wizard";

export const builtinEditTables: EditTables = {
  audioTemplates: templateRecords(AUDIO_EDIT_BUILTIN_TEMPLATES),
  videoTemplates: templateRecords(VIDEO_EDIT_BUILTIN_TEMPLATES),
  videoFavoriteKinds: VIDEO_EDIT_FAVORITE_KINDS,
};
