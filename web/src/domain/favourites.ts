// The favourite tools: ids joined by "," in the order they were added, kept in the preferences.
import { canFavoriteTool } from "./catalogue";

export const FAVORITE_TOOLS_PREFERENCE_KEY = "favorite_tools";

// Trimmed, blanks, repeats (the first wins) and ids that cannot be favourites dropped.
export function parseFavoriteToolIds(text: string | undefined | null): string[] {
  return cleanFavoriteToolIds((text ?? "").split(","));
}

function cleanFavoriteToolIds(ids: readonly string[]): string[] {
  const kept: string[] = [];
  for (const part of ids) {
    const id = part.trim();
    if (id !== "" && canFavoriteTool(id) && !kept.includes(id)) {
      kept.push(id);
    }
  }
  return kept;
}

export function serializeFavoriteToolIds(ids: readonly string[]): string {
  return cleanFavoriteToolIds(ids).join(",");
}

export function toggleFavoriteTool(id: string, ids: readonly string[]): string[] {
  if (!canFavoriteTool(id)) {
    return [...ids];
  }
  return ids.includes(id) ? ids.filter((item) => item !== id) : [...ids, id];
}
