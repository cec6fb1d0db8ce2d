// Opening an input PDF with the error texts the callers look for.
#pragma once

#include <filesystem>
#include <memory>

#include <qpdf/QPDF.hh>

namespace corvanthel::pdfcpu {

// Reads the PDF at path. Throws ToolError when it is missing, not a PDF, damaged beyond
// recovery, or encrypted with a password it needs to be opened. With `quiet`, qpdf's warnings
// are kept for getWarnings rather than printed.
std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& path, bool quiet = false);

}  // namespace corvanthel::pdfcpu
