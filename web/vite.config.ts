/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import Beasties from "beasties";

// Node's environment; the page's own sources have no Node types.
declare const process: { env: Record<string, string | undefined> };

// The download host comes from the CMake setting that also gives the core's downloads location;
// a page build without it would point at the wrong place, so it is refused. Tests use a stand-in.
function downloadsLocation(command: string, mode: string): string {
  const host = process.env.CORVANTHEL_DOWNLOAD_HOST;
  if (host) {
    return `https://${host}/corvanthel/downloads`;
  }
  if (command === "build" && mode !== "test") {
    throw new Error("CORVANTHEL_DOWNLOAD_HOST is not set: build the page through CMake.");
  }
  return "https://downloads.test.invalid/corvanthel/downloads";
}

// The @font-face rules of the faces index.html preloads: the frame is drawn in them from its first
// paint, so the whole stylesheet's arrival changes no text.
function preloadedFaces(document: string, sheets: string[]): string {
  const preloaded = [...document.matchAll(/<link rel="preload" as="font"[^>]* href="([^"]+)"/g)].map((match) => match[1]);
  const faces = sheets.flatMap((sheet) => sheet.match(/@font-face\{[^}]*\}/g) ?? []);
  return faces.filter((face) => preloaded.some((href) => face.includes(`url(${href})`))).join("");
}

// The start-up frame in index.html paints with the rules it uses written inline; the whole
// stylesheet loads beside it without holding the first paint. Theme rules stay whole, since the
// theme is chosen on <html> only when the page opens.
function inlineStartFrameStyles(): Plugin {
  return {
    name: "inline-start-frame-styles",
    apply: "build",
    enforce: "post",
    async generateBundle(_options, bundle) {
      const sheets = new Map<string, string>();
      for (const output of Object.values(bundle)) {
        if (output.type === "asset" && output.fileName.endsWith(".css")) {
          sheets.set(output.fileName, String(output.source));
        }
      }
      const page = bundle["index.html"];
      if (!page || page.type !== "asset") {
        throw new Error("The page build has no index.html");
      }
      class BundleSheets extends Beasties {
        override readFile(filename: string): string {
          const name = filename.replace(/^\/+/, "");
          const sheet = sheets.get(name);
          if (sheet === undefined) {
            throw new Error(`The page build has no stylesheet ${name}`);
          }
          return sheet;
        }
      }
      const inlined = await new BundleSheets({
        path: "/",
        publicPath: "/",
        preload: "body",
        pruneSource: false,
        allowRules: [/data-theme/, /prefers-color-scheme/],
        logLevel: "warn",
      }).process(String(page.source));
      page.source = inlined
        .replace(" data-beasties-container", "")
        .replace("</head>", `<style>${preloadedFaces(inlined, [...sheets.values()])}</style></head>`);
    },
  };
}

export default defineConfig(({ command, mode }) => ({
  base: "/",
  plugins: [inlineStartFrameStyles()],
  define: {
    __CORVANTHEL_DOWNLOADS_LOCATION__: JSON.stringify(downloadsLocation(command, mode)),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Fonts stay files: the shell serves every build file from its table.
    assetsInlineLimit: 0,
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts"],
    // The tool table the composition hands down, for tests that start below it.
    setupFiles: ["src/testing/tool-table.ts"],
    // Guards against a hang only: whole-page renders in jsdom are slow on a loaded two-core
    // machine, and a test that runs out names itself.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
}));
