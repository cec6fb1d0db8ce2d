// Hands the tools' hook table, wizard rows and record parts down as the page's composition does.
import { useWizardHooks } from "../domain/wizard-hooks";
import { pageTools } from "../tools";
import { hookTable, useToolSetUp } from "../domain/tool-definition";

useWizardHooks(hookTable(pageTools));
useToolSetUp(pageTools);
