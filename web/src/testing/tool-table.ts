// Hands the tools' hook table down as the page's composition does.
import { useWizardHooks } from "../domain/wizard-hooks";
import { toolHooks } from "../tools";

useWizardHooks(toolHooks);
