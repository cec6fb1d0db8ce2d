/// <reference types="vitest/config" />
import { defineConfig } from "vite";

export default defineConfig({
  base: "/",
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
    // Whole-page renders in jsdom are slow on a loaded two-core machine.
    testTimeout: 20000,
  },
});
