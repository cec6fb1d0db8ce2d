// The edit screens' built-in templates and default favourites, as the wizard keeps them.
import { AUDIO_EDIT_BUILTIN_TEMPLATES } from "./audio-edit";
import { templateRecords } from "./edit-sequence";
import { VIDEO_EDIT_BUILTIN_TEMPLATES, VIDEO_EDIT_FAVORITE_KINDS } from "./video-edit";
import type { EditTables } from "./wizard";

export const builtinEditTables: EditTables = {
  audioTemplates: templateRecords(AUDIO_EDIT_BUILTIN_TEMPLATES),
  videoTemplates: templateRecords(VIDEO_EDIT_BUILTIN_TEMPLATES),
  videoFavoriteKinds: VIDEO_EDIT_FAVORITE_KINDS,
};
