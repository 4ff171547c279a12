import { defineConfig } from "vite";
import { shellStamp } from "./scripts/shell-stamp";

// The web edition: web/ holds the page document, the build lands in dist/web
// (or $TB_DIST/web, so that parallel work trees do not share one output).
export default defineConfig({
  root: "web",
  base: "./",
  publicDir: "public",
  plugins: [shellStamp()],
  build: {
    outDir: process.env.TB_DIST ? `${process.env.TB_DIST}/web` : "../dist/web",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
  },
});
