// `extract -mode image -- IN FOLDER`: saves every picture a PDF embeds.
#pragma once

#include <filesystem>

namespace corvanthel::pdfcpu {

// Writes "{stem}_{page}_{name}.{ext}" into folder (created when missing) for every image XObject
// of every page, pages counted from 1 and name the resource name without its slash. JPEG data
// is written as .jpg unchanged, JPEG 2000 data as .jp2/.j2k unchanged, the rest decoded to .png.
// An existing file is never replaced: the name then gets "_2", "_3" and so on.
void extract_images(const std::filesystem::path& input, const std::filesystem::path& folder);

}  // namespace corvanthel::pdfcpu
