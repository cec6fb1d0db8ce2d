import { defineTool } from "../../domain/tool-definition";
import { pdfCompressInitialRecord, pdfCompressWizard } from "./rules-wizard";

export const pdfCompressTool = defineTool({
  id: "pdf_compress",
  catalogue: {
    subtitle: "Shrink PDFs for sharing or storage.",
    section: "pdf",
    icon: "minimize-2",
    dashboard: [
      { list: "documents", position: 1, title: "Make PDF smaller", subtitle: "Reduce file size", icon: "minimize-2" },
    ],
  },
  panel: async () => (await import("./panel")).pdfCompressPanel,
  wizard: pdfCompressWizard,
  initialRecord: pdfCompressInitialRecord,
});
