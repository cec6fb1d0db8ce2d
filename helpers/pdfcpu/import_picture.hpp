// `import OUT PICTURE`: a one-page PDF holding one picture at its own size.
#pragma once

#include <filesystem>

namespace corvanthel::pdfcpu {

void import_picture(const std::filesystem::path& output, const std::filesystem::path& picture);

}  // namespace corvanthel::pdfcpu
