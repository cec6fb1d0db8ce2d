// The page's tools are the core's, and what the core declares of each (title, helper needs,
// activity kind, the files its input step takes) is what the page shows and does. The build
// writes the core's list from its tool table (corvanthel-tool-list); vite.config.ts reads it.
import { describe, expect, it } from "vitest";
import { pageTools } from "../tools";
import { coreToolFacts, coreTools } from "../domain/catalogue-core";
import { catalogueIdOfActivityKind, findTool, toolNeedsHelpers } from "../domain/catalogue";
import { getToolWizardConfig } from "../domain/wizard-config";

const audio = ["aac", "aif", "aiff", "flac", "m4a", "mp3", "ogg", "opus", "wav", "wma"];
const video = ["mp4", "mov", "avi", "mkv", "webm", "wmv", "flv", "m4v", "mpg", "mpeg", "vob"];

describe("the page's tools and the core's", () => {
  it("are the same tools", () => {
    expect(pageTools.map((tool) => tool.id).sort()).toEqual(coreTools.map((tool) => tool.id).sort());
  });

  it("show the core's titles, wait for the helpers as the core's jobs do and offer its extensions", () => {
    const shown = pageTools.map((tool) => ({
      id: tool.id,
      title: findTool(tool.id).title,
      needsHelpers: toolNeedsHelpers(tool.id),
      fileExtensions: getToolWizardConfig(tool.id).fileExtensions,
    }));
    const declared = pageTools.map((tool) => {
      const facts = coreToolFacts(tool.id);
      return { id: tool.id, title: facts.title, needsHelpers: facts.needsHelpers, fileExtensions: facts.fileExtensions };
    });
    expect(shown).toEqual(declared);
  });

  it("open each activity kind's tool, but not a kind whose rows stay plain nor the unknown kind", () => {
    const opened = pageTools.flatMap((tool) => {
      const kind = coreToolFacts(tool.id).activityKind;
      return kind ? [[kind, catalogueIdOfActivityKind(kind)]] : [];
    });
    expect(Object.fromEntries(opened)).toMatchObject({ PdfCompress: "pdf_compress", VideoEditFiles: "video_edit", CleanupDisk: undefined });
    expect(catalogueIdOfActivityKind("Unknown")).toBeUndefined();
    expect(coreToolFacts("temp_files_cleaner").activityKind).toBeUndefined();
  });

  const dialogs = [
    { toolId: "pdf_compress", title: "Make PDFs Smaller", needsHelpers: true, extensions: ["pdf"] },
    { toolId: "pdf_merge", title: "Combine PDFs", needsHelpers: true, extensions: ["pdf", "png", "jpg", "jpeg", "webp", "tiff"] },
    { toolId: "audio_convert", title: "Convert Audio Files", needsHelpers: true, extensions: [...audio, "mp4", "m4v", "mkv", "mov", "webm", "avi", "mpeg", "mpg", "wmv"] },
    { toolId: "video_from_audio", title: "Create Video From Audio", needsHelpers: true, extensions: audio },
    { toolId: "video_merge", title: "Combine Videos", needsHelpers: true, extensions: video },
    { toolId: "media_download", title: "Download From URLs", needsHelpers: true, extensions: undefined },
    { toolId: "duplicate_file_finder", title: "Duplicate File Finder", needsHelpers: false, extensions: undefined },
  ];
  for (const item of dialogs) {
    it(`give ${item.toolId} its title, helper needs and file dialog extensions in the dialog's order`, () => {
      expect(findTool(item.toolId).title).toBe(item.title);
      expect(toolNeedsHelpers(item.toolId)).toBe(item.needsHelpers);
      expect(getToolWizardConfig(item.toolId).fileExtensions).toEqual(item.extensions);
    });
  }

  it("refuse a tool the core does not have", () => {
    expect(() => coreToolFacts("no_such_tool")).toThrow('The core\'s tool list has no tool "no_such_tool".');
  });
});
