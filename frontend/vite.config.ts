import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// Build flags are fixed when the client is built; a flag is on only when its value is "true".
const buildFlags: Record<string, string> = {
  boltdb: "false",
  redis: "true",
  largeFileHexViewer: "false",
  tableViewSidebar: "false",
  mssql: "true",
  terminal: "true",
};

export default defineConfig(({ mode }) => ({
  base: "./",
  plugins: [react()],
  resolve: {
    alias: {
      "@fonts": fileURLToPath(
        new URL("./node_modules/@fontsource-variable/inter/files", import.meta.url),
      ),
    },
  },
  define: {
    __TALUFF__: JSON.stringify(buildFlags),
    __BUILDMODE__: JSON.stringify(mode),
    __COMMITHASH__: JSON.stringify(process.env.TALU_COMMIT ?? ""),
    __BUILDTIME__: JSON.stringify(process.env.TALU_BUILD_TIME ?? new Date().toISOString()),
    __CLIENT_VERSION__: JSON.stringify(process.env.npm_package_version ?? "0.0.0"),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "app_assets",
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: "app_assets/js/app.bundle.js",
        chunkFileNames: "app_assets/js/[name].js",
        assetFileNames: (info) => {
          const name = info.names[0] ?? "";
          if (name.endsWith(".css")) return "app_assets/css/app.css";
          if (/\.(woff2?|ttf|otf)$/.test(name)) return "app_assets/fonts/[name][extname]";
          return "app_assets/images/[name][extname]";
        },
      },
    },
  },
  // The socket worker is a module of its own beside the bundle.
  worker: {
    format: "es",
    rollupOptions: { output: { entryFileNames: "app_assets/js/[name].js" } },
  },
  server: { port: 5173, strictPort: false },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    pool: "threads",
    maxWorkers: 2,
  },
}));
