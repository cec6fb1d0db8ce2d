// `optimize IN OUT`: a smaller, valid copy of a PDF.
#pragma once

#include <filesystem>

namespace corvanthel::pdfcpu {

void optimize_pdf(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace corvanthel::pdfcpu
