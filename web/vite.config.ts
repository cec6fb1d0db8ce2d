/// <reference types="vitest/config" />
import { createServer, defineConfig, type Plugin, type ViteDevServer } from "vite";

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

// The core's tool list, written by the core's build (corvanthel-tool-list) from its tool table:
// the page takes its tools' ids, titles, helper needs, activity and input kinds from it, and its
// tests the option keys each tool declares. The build names the file in CORVANTHEL_CORE_TOOLS;
// without it the dev tree's is read.
async function coreTools(): Promise<Array<Record<string, unknown>>> {
  const listPath = process.env.CORVANTHEL_CORE_TOOLS || decodeURIComponent(new URL("../build/dev/core-tools.json", import.meta.url).pathname);
  // Node's own module is named at run time: the page's sources carry no Node types.
  const fs = await import(/* @vite-ignore */ ["node", "fs"].join(":"));
  if (!fs.existsSync(listPath)) {
    throw new Error(`No core tool list at ${listPath}: build the core first (make build), or name the file in CORVANTHEL_CORE_TOOLS.`);
  }
  const list = JSON.parse(fs.readFileSync(listPath, "utf8")) as { tools?: unknown };
  if (!Array.isArray(list.tools)) {
    throw new Error(`The core tool list at ${listPath} has no "tools" array: build the core again (make build).`);
  }
  return list.tools as Array<Record<string, unknown>>;
}

// index.html's root gets the start-up frame (src/start-frame.ts), rendered from the sources with
// the build's own defines: the dev server's modules while serving, a server of its own in a build.
function startFrame(define: Record<string, string>): Plugin {
  let devServer: ViteDevServer | undefined;
  return {
    name: "corvanthel-start-frame",
    configureServer(server) {
      devServer = server;
    },
    transformIndexHtml: {
      order: "pre",
      async handler(documentText) {
        const server =
          devServer ??
          (await createServer({
            configFile: false,
            root: decodeURIComponent(new URL(".", import.meta.url).pathname),
            define,
            logLevel: "error",
            appType: "custom",
            server: { middlewareMode: true, hmr: false, ws: false },
            optimizeDeps: { noDiscovery: true, include: [] },
          }));
        try {
          const frameModule = (await server.ssrLoadModule("/src/start-frame.ts")) as typeof import("./src/start-frame");
          return frameModule.withStartFrame(documentText);
        } finally {
          if (server !== devServer) {
            await server.close();
          }
        }
      },
    },
  };
}

// The faces the start-up frame is drawn in, fetched with the document: WebKit holds the first
// frame until the faces its text needs are in, and without this asks for them only at the first
// layout, after the page's script has run. The Latin files only; other scripts' load when shown.
const firstScreenFaces = /^assets\/(inter-latin-(400|500|600)|sora-latin-(600|700))-normal-[\w-]+\.woff2$/;

function preloadFirstScreenFaces(): Plugin {
  return {
    name: "corvanthel-first-screen-faces",
    transformIndexHtml: {
      order: "post",
      handler(documentText, context) {
        const faces = Object.keys(context.bundle ?? {}).filter((name) => firstScreenFaces.test(name)).sort();
        return {
          html: documentText,
          tags: faces.map((name) => ({
            tag: "link",
            attrs: { rel: "preload", as: "font", type: "font/woff2", crossorigin: true, href: `/${name}` },
            injectTo: "head" as const,
          })),
        };
      },
    },
  };
}

export default defineConfig(async ({ command, mode }) => {
  const tools = await coreTools();
  const define = {
    __CORVANTHEL_DOWNLOADS_LOCATION__: JSON.stringify(downloadsLocation(command, mode)),
    // The declared options stay out of the facts the page's code carries: only tests read them.
    __CORVANTHEL_CORE_TOOLS__: JSON.stringify(tools.map(({ options: _options, ...facts }) => facts)),
    __CORVANTHEL_CORE_TOOL_OPTIONS__: JSON.stringify(Object.fromEntries(tools.map((tool) => [tool.id, tool.options]))),
  };
  return {
  base: "/",
  define,
  plugins: [startFrame(define), preloadFirstScreenFaces()],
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
  };
});
