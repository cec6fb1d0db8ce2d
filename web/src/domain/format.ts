// Byte amounts for people: 1024-based units B, KB, MB, GB.

const byteUnits = ["B", "KB", "MB", "GB"];

// One decimal, to the nearest tenth with a tie going up.
function oneDecimal(value: number): string {
  return (Math.floor(value * 10 + 0.5) / 10).toFixed(1);
}

// Divided by 1024 while at least 1024, up to the last unit.
function scaled(bytes: number, units: readonly string[]): { value: number; unit: number } {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return { value, unit };
}

export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) {
    return "0 B";
  }
  const { value, unit } = scaled(bytes, byteUnits);
  // Bytes are whole: "6 B", never "6.0 B".
  const text = value >= 10 || unit === 0 ? String(Math.round(value)) : oneDecimal(value);
  return `${text} ${byteUnits[unit]}`;
}

const cleanupUnits = [...byteUnits, "TB"];

// Sizes of clean-ups, up to TB; whole bytes.
export function formatCleanupSize(bytes: number): string {
  if (!(bytes > 0)) {
    return "0 B";
  }
  const { value, unit } = scaled(bytes, cleanupUnits);
  const text = value >= 10 || unit === 0 ? String(Math.round(value)) : value.toFixed(1);
  return `${text} ${cleanupUnits[unit]}`;
}

export function formatMegabytes(bytes: number): string {
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export interface SavedAmount {
  value: string;
  unit: string;
}

export function formatSavedAmount(bytes: number): SavedAmount {
  if (!(bytes > 0)) {
    return { value: "0", unit: "KB" };
  }
  if (bytes >= 102400) {
    return { value: (bytes / 1048576).toFixed(1), unit: "MB" };
  }
  if (bytes >= 1024) {
    return { value: String(Math.round(bytes / 1024)), unit: "KB" };
  }
  return { value: String(Math.round(bytes)), unit: "B" };
}

// A count and its word, with an "s" unless the count is one: "1 group", "3 groups".
export function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}
