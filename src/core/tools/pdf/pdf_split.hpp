// The "pdf_split" tool: writes the page, chunk or single-page files of every planned PDF with
// qpdf and saves its pictures with pdfcpu, then renames the pictures this run saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/jobs/job_records.hpp"
#include "core/jobs/tool_entry.hpp"
#include "core/tools/pdf/pdf_split_plan.hpp"

namespace corvanthel::tools {

jobs::RunResult run_pdf_split(const PdfSplitOptions& options, const jobs::JobContext& context);

// The new name of an extracted picture: "{stem}-{page}" or "{page}", then ".ext" when it has
// one. The page is read after "{stem}_" at the start of its name, else `position` is used.
std::string extracted_picture_name(const std::filesystem::path& picture, std::string_view stem,
                                   std::uint32_t position, bool simple_number);

const jobs::ToolEntry& pdf_split_tool();

}  // namespace corvanthel::tools
