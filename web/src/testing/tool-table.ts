// Hands the tools' catalogue rows, wizard rows and record parts down as the page's composition
// does, with the wizard frame and every tool's panel loaded as if each had been opened once.
import { pageTools } from "../tools";
import { loadToolPanel, useToolSetUp } from "../domain/tool-definition";
import { loadToolFrame } from "../page-slots";

useToolSetUp(pageTools);
await Promise.all([loadToolFrame(), ...pageTools.map((tool) => loadToolPanel(tool.id))]);
