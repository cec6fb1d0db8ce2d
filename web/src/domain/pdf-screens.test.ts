import { describe, expect, it } from "vitest";
import { compressCardSubtitle, PDF_COMPRESS_PRESETS } from "../tools/pdf-compress/rules";
import {
  parsePasswordDestination,
  passwordHelperLine,
  passwordOptionsMessage,
  serializePasswordDestination,
  type PasswordFields,
} from "../tools/pdf-password/rules";
import { parsePagesSpec, readPagesPerChunk, splitOptionsMessage } from "../tools/pdf-split/rules";

describe("compress card subtitles", () => {
  const cases: Array<{ name: string; total: number | undefined; subtitles: string[] }> = [
    {
      name: "10,485,760 bytes",
      total: 10485760,
      subtitles: ["Before: 10.0 MB  After: 3.5 MB", "Before: 10.0 MB  After: 5.5 MB", "Before: 10.0 MB  After: 8.0 MB"],
    },
    { name: "no total yet", total: undefined, subtitles: Array(3).fill("smaller (estimate)") },
    { name: "a total of 0", total: 0, subtitles: Array(3).fill("smaller (estimate)") },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(PDF_COMPRESS_PRESETS.map((preset) => compressCardSubtitle(item.total, preset.estimatePercent))).toEqual(item.subtitles);
    });
  }
});

describe("page lists", () => {
  const cases: Array<{ text: string; message?: string; ranges?: Array<[number, number]> }> = [
    { text: "2-4, 4, 1", ranges: [[2, 4], [4, 4], [1, 1]] },
    { text: "5-3", message: "Page range '5-3' is backwards. Put the smaller page first." },
    { text: "-3", message: "Could not read page range from '-3'. Try something like 3-5." },
    { text: "1, 4-", message: "Could not read page range from '4-'. Try something like 3-5." },
    { text: "0", message: "Could not read page number from '0'. Use whole numbers like 1 or 3-5." },
    { text: "2, x", message: "Could not read page number from 'x'. Use whole numbers like 1 or 3-5." },
    { text: " , ,, ", message: "Enter at least one page number, for example 1, 3-5, 8." },
    { text: "", message: "Enter at least one page number, for example 1, 3-5, 8." },
    { text: "3x", ranges: [[3, 3]] },
    { text: "1-2-9", ranges: [[1, 2]] },
    { text: "1-4000000000, 2-3999999999", ranges: [[1, 4000000000], [2, 3999999999]] },
  ];
  for (const item of cases) {
    it(`reads "${item.text}"`, () => {
      const reading = parsePagesSpec(item.text);
      if (item.message) {
        expect(reading).toEqual({ ok: false, message: item.message });
      } else {
        expect(reading).toEqual({ ok: true, ranges: item.ranges!.map(([start, end]) => ({ start, end })) });
      }
    });
  }

  it("reads pages per file as at least 2", () => {
    expect(["", "1", "0", "abc", "3", "12x"].map(readPagesPerChunk)).toEqual([2, 2, 2, 2, 3, 12]);
  });

  it("checks only the chosen mode", () => {
    const fields = { splitPagesSpec: "5-3", splitPagesPerChunk: 2 };
    expect(splitOptionsMessage({ ...fields, splitMode: "all_pages" })).toBe("");
    expect(splitOptionsMessage({ ...fields, splitMode: "specific_pages" })).toContain("backwards");
    expect(splitOptionsMessage({ ...fields, splitMode: "every_n_pages", splitPagesPerChunk: 1 })).toBe("Choose at least 2 pages per group.");
  });
});

describe("password checks", () => {
  const lock = (password: string, passwordConfirm: string): PasswordFields => ({ passwordMode: "protect", password, passwordConfirm });
  const cases: Array<{ name: string; fields: PasswordFields; message: string; helper: string }> = [
    { name: "a blank password", fields: lock("   ", "   "), message: "Enter a password to continue.", helper: "Re-enter the password to confirm it." },
    { name: "no confirmation yet", fields: lock("abc", " "), message: "Enter the password again to confirm.", helper: "Re-enter the password to confirm it." },
    { name: "blanks moved from front to back", fields: lock(" abc", "abc "), message: "The passwords do not match yet.", helper: "The passwords do not match yet." },
    { name: "a trailing blank missing in the confirmation", fields: lock("abc ", "abc"), message: "The passwords do not match yet.", helper: "The passwords do not match yet." },
    { name: "the same text with its blanks", fields: lock(" abc", " abc"), message: "", helper: "The passwords match." },
    { name: "unlock: blank", fields: { passwordMode: "unlock", password: " ", passwordConfirm: "x" }, message: "Enter the current password to continue.", helper: "Enter the current password so the app can remove it from the selected PDF files." },
    { name: "unlock ignores the confirmation", fields: { passwordMode: "unlock", password: "pw", passwordConfirm: "other" }, message: "", helper: "Enter the current password so the app can remove it from the selected PDF files." },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(passwordOptionsMessage(item.fields)).toBe(item.message);
      expect(passwordHelperLine(item.fields)).toBe(item.helper);
    });
  }
});

describe("remembered lock destination", () => {
  it("round-trips folders holding ';', '=' and '%'", () => {
    for (const folder of ["/home/u/a;b=c%d", "/x/50%3B", "=;"]) {
      const text = serializePasswordDestination({ mode: "output_directory", outputDirectory: ` ${folder} `, uniqueSubstring: " " });
      expect(parsePasswordDestination(text)).toEqual({ mode: "output_directory", outputDirectory: folder, uniqueSubstring: "locked" });
    }
  });

  it("reads an older text as before", () => {
    expect(parsePasswordDestination("mode=output_directory;folder=D:/Locked;unique=locked")).toEqual({ mode: "output_directory", outputDirectory: "D:/Locked", uniqueSubstring: "locked" });
    expect(parsePasswordDestination(" mode=directory ;; folder= /x ;unique=")).toEqual({ mode: "in_place", outputDirectory: " /x", uniqueSubstring: "locked" });
  });
});
