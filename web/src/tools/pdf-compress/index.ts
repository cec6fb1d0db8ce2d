import { defineTool } from "../../domain/tool-definition";
import { pdfCompressScreen } from "./screen";
import { pdfCompressInitialRecord, pdfCompressWizard } from "./rules-wizard";
import { pdfCompressRun } from "./screen-run";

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
  slots: [pdfCompressScreen, pdfCompressRun],
  wizard: pdfCompressWizard,
  initialRecord: pdfCompressInitialRecord,
});
