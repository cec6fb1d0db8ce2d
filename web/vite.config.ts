/// <reference types="vitest/config" />
import { defineConfig } from "vite";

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

export default defineConfig(({ command, mode }) => ({
  base: "/",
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
