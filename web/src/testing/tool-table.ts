// Hands the tools' hook table and the edit tables down as the page's composition does.
import { useWizardHooks } from "../domain/wizard-hooks";
import { useEditTables } from "../domain/wizard";
import { builtinEditTables } from "../domain/edit-tables";
import { pageTools } from "../tools";
import { hookTable } from "../domain/tool-definition";

useWizardHooks(hookTable(pageTools));
useEditTables(builtinEditTables);
