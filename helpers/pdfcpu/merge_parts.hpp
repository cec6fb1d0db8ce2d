// `merge-parts JOINED OUT LIST`: the bookmarks, attachments and layers of the files a join was
// made of, put into the joined file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvanthel::pdfcpu {

// One file of the join, in page order, and the title of its own bookmark.
struct JoinedPart {
  std::string title;
  std::filesystem::path path;
};

// LIST holds a title and a path per part, each ended by a NUL byte. Throws ToolError when it
// cannot be read or holds an odd number of fields.
std::vector<JoinedPart> read_joined_parts(const std::filesystem::path& list);

// Writes JOINED with every part's bookmarks (below one bookmark per part when there are several
// parts, in page order), attachments and layer settings to OUT, unless no part has any: then
// nothing is written. Prints "note\t{part index}\t{text}" for each part whose bookmarks,
// attachments or layers could not be kept, then "wrote" or "unchanged", one line each.
std::string keep_merge_parts(const std::filesystem::path& joined, const std::filesystem::path& out,
                             const std::vector<JoinedPart>& parts);

}  // namespace corvanthel::pdfcpu
