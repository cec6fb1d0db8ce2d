// Page entry: styles, fonts, then the controller on the root element.
import "./styles/bulma.scss";
import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/sora/600.css";
import "@fontsource/sora/700.css";
import "./style.css";
import "./ui/tools/combine-order.css";
import "./ui/tools/pdf-tools.css";
import "./media-screens.css";
import { getBackend } from "./api/backend";
import { startPage } from "./app-controller";
import { pageSlots } from "./page-slots";
import { refusePageSelectAll } from "./ui/widgets/focus";

// A dropped file reaches the page through the shell's drop event, never as a navigation.
for (const type of ["dragover", "drop"]) {
  document.addEventListener(type, (event) => event.preventDefault());
}
document.addEventListener("keydown", refusePageSelectAll);
startPage(document, getBackend, pageSlots);
