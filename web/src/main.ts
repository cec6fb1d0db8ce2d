// Page entry: styles, fonts, then the app.
import "bulma/css/bulma.min.css";
import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/sora/600.css";
import "@fontsource/sora/700.css";
import "./style.css";
import { renderApp } from "./app";

const root = document.getElementById("app");
if (root) {
  void renderApp(root);
}
