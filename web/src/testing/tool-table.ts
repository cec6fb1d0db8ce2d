// Hands the tools' hook table down as the page's composition does.
import { useWizardHooks } from "../domain/wizard-hooks";
import { pageTools } from "../tools";
import { hookTable } from "../domain/tool-definition";

useWizardHooks(hookTable(pageTools));
