import { describe, expect, it } from "vitest";
import { formatBytes, formatMegabytes, formatSavedAmount } from "./format";

describe("byte formatters", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [5, "5 B"],
    [6, "6 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [10235, "10.0 KB"],
    [1073741824, "1.0 GB"],
    [5497558138880, "5120 GB"],
  ])("formatBytes(%d) is %s", (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });

  it.each([
    [0, "0", "KB"],
    [-1, "0", "KB"],
    [1023, "1023", "B"],
    [1024, "1", "KB"],
    [102399, "100", "KB"],
    [102400, "0.1", "MB"],
    [5 * 1048576, "5.0", "MB"],
  ])("formatSavedAmount(%d) is %s %s", (bytes, value, unit) => {
    expect(formatSavedAmount(bytes)).toEqual({ value, unit });
  });

  it.each([
    [0, "0.0 MB"],
    [1572864, "1.5 MB"],
    [524288000, "500.0 MB"],
  ])("formatMegabytes(%d) is %s", (bytes, expected) => {
    expect(formatMegabytes(bytes)).toBe(expected);
  });
});
