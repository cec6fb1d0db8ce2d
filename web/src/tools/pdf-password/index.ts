import { defineTool } from "../../domain/tool-definition";
import { fillPasswordFields, pdfPasswordScreen } from "./screen";
import { pdfPasswordActions } from "./actions";
import { pdfPasswordFields, pdfPasswordInitialRecord, pdfPasswordWizard } from "./rules-wizard";
import { pdfPasswordRun } from "./screen-run";

export const pdfPasswordTool = defineTool({
  id: "pdf_password",
  catalogue: {
    subtitle: "Protect files or remove known passwords.",
    section: "pdf",
    icon: "lock",
    dashboard: [
      { list: "documents", position: 4, title: "Lock or unlock PDFs", subtitle: "Add or remove a password", icon: "lock" },
    ],
  },
  slots: [pdfPasswordScreen, pdfPasswordRun],
  actions: pdfPasswordActions,
  afterRender: fillPasswordFields,
  wizard: pdfPasswordWizard,
  fields: pdfPasswordFields,
  initialRecord: pdfPasswordInitialRecord,
});
