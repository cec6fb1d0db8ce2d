// Hands the tools' catalogue rows, wizard slots, wizard rows and record parts down as the page's
// composition does.
import { pageTools } from "../tools";
import { useToolSetUp } from "../domain/tool-definition";

useToolSetUp(pageTools);
