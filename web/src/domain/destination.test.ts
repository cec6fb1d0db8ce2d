import { describe, expect, it } from "vitest";
import {
  decodePreferenceValue,
  destinationFromPreferences,
  destinationRequestPart,
  destinationSummaryItems,
  encodePreferenceValue,
  generalJobDestination,
  parseDestinationPreference,
  resolveDestinationDefaults,
  serializeDestinationPreference,
  type DestinationSettings,
} from "./destination";

const settings = (mode: DestinationSettings["mode"], more: Partial<DestinationSettings> = {}): DestinationSettings => ({
  mode,
  suffix: "-compressed",
  outputDirectory: "",
  newFolderName: "compressed",
  ...more,
});

describe("destination preference text", () => {
  const reads = [
    { name: "nothing stored", text: undefined, expected: settings("in_place_suffix") },
    { name: "an empty text", text: "", expected: settings("in_place_suffix") },
    {
      name: "the old words directory and folder",
      text: "mode=directory;folder=/home/u/Out",
      expected: settings("output_directory", { outputDirectory: "/home/u/Out" }),
    },
    {
      name: "blanks, spaces around parts, an unknown key, a later key winning",
      text: " mode=new_folder ;;colour=red;suffix=;new_folder_name=a;new_folder_name=b",
      expected: settings("new_folder", { newFolderName: "b" }),
    },
    { name: "an unknown mode", text: "mode=sideways;suffix=-small", expected: settings("in_place_suffix", { suffix: "-small" }) },
    {
      name: "a text stored before escapes, with a lone %",
      text: "mode=output_directory;suffix=-c;output_directory=/srv/100% sure",
      expected: settings("output_directory", { suffix: "-c", outputDirectory: "/srv/100% sure" }),
    },
  ];
  for (const item of reads) {
    it(`reads ${item.name}`, () => {
      expect(parseDestinationPreference(item.text)).toEqual(item.expected);
    });
  }

  it("writes only the parts of the mode, so in place stores no folder typed earlier", () => {
    expect(serializeDestinationPreference(settings("in_place_suffix", { outputDirectory: "/typed" }))).toBe(
      "mode=in_place_suffix;suffix=-compressed",
    );
    expect(serializeDestinationPreference(settings("new_folder", { newFolderName: "small" }))).toBe(
      "mode=new_folder;suffix=-compressed;new_folder_name=small",
    );
    expect(serializeDestinationPreference(settings("output_directory"))).toBe("mode=output_directory;suffix=-compressed");
  });

  const folders = ["/home/u/a;b", "/home/u/x=y", "/home/u/50%", "/home/u/%3B literally", "/home/u/%25;=%3d"];
  for (const folder of folders) {
    it(`round-trips the folder ${folder}`, () => {
      const chosen = settings("output_directory", { outputDirectory: folder, suffix: "-a;b=c%" });
      expect(parseDestinationPreference(serializeDestinationPreference(chosen))).toEqual(chosen);
    });
  }

  it("escapes only %, ; and = and decodes only their escapes, in any case", () => {
    expect(encodePreferenceValue("a%;=b")).toBe("a%25%3B%3Db");
    expect(decodePreferenceValue("%3b%3D%25%41%2")).toBe(";=%%41%2");
  });
});

describe("destination defaults", () => {
  const values = {
    destination_audio_edit: "mode=in_place_suffix;suffix=-compressed",
    destination_pdf_compress: "mode=in_place_suffix;suffix=-compressed",
    destination_video: "mode=new_folder;suffix=-v;new_folder_name=vids",
  };
  const cases = [
    { name: "an old -compressed suffix of an edit tool", key: "destination_audio_edit", tool: "audio_edit", expected: settings("in_place_suffix", { suffix: "-edited", newFolderName: "edited" }) },
    { name: "-compressed of the compressor stays", key: "destination_pdf_compress", tool: "pdf_compress", expected: settings("in_place_suffix") },
    { name: "split with nothing stored", key: "destination_pdf_split", tool: "pdf_split", expected: settings("output_directory", { suffix: "-split", newFolderName: "split" }) },
    { name: "audio edit with nothing stored", key: "destination_audio_edit_missing", tool: "audio_edit", expected: settings("in_place_suffix", { suffix: "-edited", newFolderName: "edited" }) },
    { name: "a new folder the tool does not offer", key: "destination_video", tool: "video_convert", expected: settings("in_place_suffix", { suffix: "-v", newFolderName: "vids" }) },
    { name: "no key", key: undefined, tool: "video_convert", expected: settings("in_place_suffix", { suffix: "-converted", newFolderName: "converted" }) },
  ];
  for (const item of cases) {
    it(item.name, () => {
      expect(destinationFromPreferences(item.key, values, item.tool)).toEqual(item.expected);
    });
  }

  it("resolves trimmed current values, else saved ones, and the default save folder for one folder", () => {
    const saved = settings("in_place_suffix", { suffix: "-saved", outputDirectory: " /saved " });
    expect(resolveDestinationDefaults(settings("in_place_suffix", { suffix: "  " }), saved, "/home/u/Desktop")).toEqual(
      settings("in_place_suffix", { suffix: "-saved", outputDirectory: "/saved" }),
    );
    expect(resolveDestinationDefaults(settings("output_directory"), settings("output_directory"), " /home/u/Desktop ")).toEqual(
      settings("output_directory", { outputDirectory: "/home/u/Desktop" }),
    );
    expect(resolveDestinationDefaults(settings("output_directory"), settings("output_directory"), "  ").outputDirectory).toBe("");
  });
});

describe("destination summary and job options", () => {
  it("lists the mode's lines and the unique-name line", () => {
    const unique = { text: 'Get a unique name with "cvnl" and a timestamp if a file with that name already exists.', tone: "ok" };
    expect(destinationSummaryItems(settings("in_place_suffix", { suffix: " " }))).toEqual([
      { text: "Save copies next to the originals.", tone: "ok" },
      { text: 'Have a "-compressed" suffix in the file name.', tone: "ok" },
      unique,
    ]);
    expect(destinationSummaryItems(settings("new_folder", { newFolderName: " small " }))[0].text).toBe(
      'Save into a "small" folder next to each original.',
    );
    expect(destinationSummaryItems(settings("output_directory", { outputDirectory: " /out " }))[0].text).toBe("Save everything into /out.");
    expect(destinationSummaryItems(settings("output_directory"))[0]).toEqual({ text: "No folder selected yet", tone: "issue" });
  });

  const general = {
    destination_mode: "output_directory",
    destination_suffix: "-compressed",
    new_folder_name: "compressed",
    conflict_mode: "add_timestamp",
    unique_substring: "cvnl",
  };
  const requestParts = [
    {
      name: "one folder: the folder once, as output_dir",
      destination: generalJobDestination(settings("output_directory", { outputDirectory: "/out" })),
      part: { output_dir: "/out", options: general },
    },
    {
      name: "one folder not chosen yet: no folder at all",
      destination: generalJobDestination(settings("output_directory")),
      part: { options: general },
    },
    {
      name: "next to the originals: a folder typed earlier is not sent",
      destination: generalJobDestination(settings("in_place_suffix", { outputDirectory: "/out" })),
      part: { options: { ...general, destination_mode: "in_place_suffix" } },
    },
    {
      name: "a new folder: its name, and the folder for the tools that take a new folder as their one folder",
      destination: generalJobDestination(settings("new_folder", { outputDirectory: "/out", newFolderName: "small" })),
      part: { output_dir: "/out", options: { ...general, destination_mode: "new_folder", new_folder_name: "small" } },
    },
    {
      name: "a mode of the tool's own passes as it is and keeps its folder out",
      destination: { mode: "in_place", marker: "locked", folder: "/typed" },
      part: { options: { destination_mode: "in_place", unique_substring: "locked" } },
    },
    {
      name: "no mode: the folder is where the job writes",
      destination: { folder: "/dl", marker: "mark" },
      part: { output_dir: "/dl", options: { unique_substring: "mark" } },
    },
    { name: "nothing: no keys", destination: {}, part: { options: {} } },
  ];
  for (const item of requestParts) {
    it(`turns a job's destination into request keys: ${item.name}`, () => {
      const part = destinationRequestPart(item.destination);
      expect(part).toEqual(item.part);
      expect(Object.keys(part.options)).not.toContain("destination_folder");
    });
  }
});
