import { defineTool } from "../../domain/tool-definition";
import { pdfPasswordFields, pdfPasswordInitialRecord, pdfPasswordWizard } from "./rules-wizard";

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
  panel: async () => (await import("./panel")).pdfPasswordPanel,
  wizard: pdfPasswordWizard,
  fields: pdfPasswordFields,
  initialRecord: pdfPasswordInitialRecord,
});
