/*
 * Puts back into a joined PDF what its parts held beyond their pages: bookmarks, attachments,
 * layers and output intents. Each part is read first, its bookmarks into plain values and the rest
 * as handles into its open file. Then the joined file is opened, layers are joined, a new outline
 * is built, attachments are copied, and the result is written once. Bookmarks and layers find
 * their pages by adding the page counts of earlier parts, so they depend on the join holding the
 * parts' pages in order. Trouble with one part mostly becomes a note in the returned report, and
 * the work goes on.
 */
#include "merge_parts.hpp"

#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstddef>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "layers.hpp"
#include "output_file.hpp"
#include "pdf_input.hpp"
#include "tool_error.hpp"

namespace corvanthel::pdfcpu {
namespace {

// Deeper outline trees are cut at this level; readers show far fewer.
constexpr int kMaxOutlineDepth = 64;

// One bookmark as read from its part, free of that part's objects.
struct Bookmark {
  std::string title;
  std::optional<std::size_t> page;  // index among the part's pages
  std::vector<std::string> view;    // the destination after its page, as PDF text
  std::string uri;                  // a link out, when the bookmark is one
  // Decides the sign of the item's /Count and whether its kids add to the counts above it.
  bool is_open = true;
  std::vector<Bookmark> kids;
};

// What one part brings to the join.
struct PartParts {
  // Moves the pages of later parts along in the join; stays 0 when the part could not be read.
  std::size_t page_count = 0;
  bool is_read = false;
  bool has_bookmarks_read = false;
  std::vector<Bookmark> bookmarks;
  // Also true for a part that has output intents and no layers.
  bool has_layers = false;
  std::unique_ptr<QPDF> source;  // kept while its attachments or layers wait to be written
  // By attachment name. The helpers point into `source`, which must stay open as long as they are
  // used.
  std::map<std::string, std::shared_ptr<QPDFFileSpecObjectHelper>> attachments;
  // Reported as "note", the part's index from 0 and the text, separated by tabs.
  std::vector<std::string> notes;
};

// Accepts the plain values a destination has after its page, such as /XYZ 0 792 null. They can be
// kept as text and parsed again for another file.
bool is_view_value(QPDFObjectHandle value) {
  return value.isName() || value.isNumber() || value.isNull() || value.isBool();
}

std::vector<Bookmark> read_bookmarks(std::vector<QPDFOutlineObjectHelper> items,
                                     const std::map<QPDFObjGen, std::size_t>& page_index,
                                     std::set<QPDFObjGen>& seen, int depth) {
  std::vector<Bookmark> bookmarks;
  // Ends the recursion on a very deep tree; the item above is kept, without kids.
  if (depth > kMaxOutlineDepth) {
    return bookmarks;
  }
  for (QPDFOutlineObjectHelper& item : items) {
    QPDFObjectHandle dict = item.getObjectHandle();
    const QPDFObjGen id = dict.getObjGen();
    // `seen` is shared by all levels, so an outline that loops back or lists an item twice yields
    // that item once.
    if (id.isIndirect() && !seen.insert(id).second) {
      continue;
    }
    Bookmark bookmark;
    bookmark.title = item.getTitle();
    // A negative count marks a closed item; zero, as for an item without kids, is read as open.
    bookmark.is_open = item.getCount() >= 0;
    QPDFObjectHandle page = item.getDestPage();
    if (page.isDictionary()) {
      // The page object is looked up among the part's pages. One that is not there leaves the
      // bookmark without a page, but its title and kids are kept.
      if (auto found = page_index.find(page.getObjGen()); found != page_index.end()) {
        bookmark.page = found->second;
      }
    } else if (page.isInteger() && page.getIntValue() >= 0) {
      bookmark.page = static_cast<std::size_t>(page.getIntValue());
    }
    QPDFObjectHandle dest = item.getDest();
    if (bookmark.page && dest.isArray()) {
      // Item 0 is the page itself. [page /XYZ 0 792 null] gives the view "/XYZ", "0", "792",
      // "null".
      for (int i = 1; i < dest.getArrayNItems(); ++i) {
        QPDFObjectHandle value = dest.getArrayItem(i);
        if (!is_view_value(value)) {
          // One value of another kind drops the whole view, since a partial one could be
          // malformed; make_items() then writes its default.
          bookmark.view.clear();
          break;
        }
        bookmark.view.push_back(value.unparse());
      }
    }
    QPDFObjectHandle action = dict.getKey("/A");
    // A link is taken when no page was found; with other actions the bookmark keeps just its title
    // and kids.
    if (!bookmark.page && action.isDictionary() &&
        action.getKey("/S").isNameAndEquals("/URI") && action.getKey("/URI").isString()) {
      bookmark.uri = action.getKey("/URI").getStringValue();
    }
    bookmark.kids = read_bookmarks(item.getKids(), page_index, seen, depth + 1);
    bookmarks.push_back(std::move(bookmark));
  }
  return bookmarks;
}

// Counts all levels, open or closed, unlike visible_below().
std::size_t count_bookmarks(const std::vector<Bookmark>& bookmarks) {
  std::size_t count = 0;
  for (const Bookmark& bookmark : bookmarks) {
    count += 1 + count_bookmarks(bookmark.kids);
  }
  return count;
}

// The items a reader shows below an open item.
long long visible_below(const std::vector<Bookmark>& kids) {
  // A closed kid counts as one, without its own kids: three kids, one open with two leaves and one
  // closed with four, give 3 + 2 = 5.
  long long count = 0;
  for (const Bookmark& kid : kids) {
    count += 1 + (kid.is_open ? visible_below(kid.kids) : 0);
  }
  return count;
}

// Reads what it can and never passes on a std::exception. The inner blocks are separate so that a
// damaged outline does not cost the part its attachments or layers; a file that fails to open
// leaves `is_read` false.
void read_part(const JoinedPart& part, PartParts& parts) {
  try {
    parts.source = open_pdf(part.path, true);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*parts.source).getAllPages();
    parts.page_count = pages.size();
    parts.is_read = true;
    std::map<QPDFObjGen, std::size_t> page_index;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      page_index.emplace(pages[i].getObjectHandle().getObjGen(), i);
    }
    try {
      QPDFOutlineDocumentHelper outlines(*parts.source);
      std::set<QPDFObjGen> seen;
      parts.bookmarks = read_bookmarks(outlines.getTopLevelOutlines(), page_index, seen, 0);
      parts.has_bookmarks_read = true;
    } catch (const std::exception&) {
      parts.notes.push_back("Its bookmarks could not be read.");
    }
    try {
      parts.attachments = QPDFEmbeddedFileDocumentHelper(*parts.source).getEmbeddedFiles();
    } catch (const std::exception&) {
      parts.notes.push_back("Its attachments could not be read.");
    }
    try {
      parts.has_layers = has_layers_or_intents(*parts.source);
    } catch (const std::exception&) {
      parts.notes.push_back("Its layers could not be read.");
    }
  } catch (const std::exception&) {
    parts.notes.push_back("Its bookmarks and attachments could not be read.");
  }
  // Bookmarks are plain values by now, so a part with nothing else to bring can free its file
  // before the next one is read.
  if (parts.attachments.empty() && !parts.has_layers) {
    parts.source.reset();
  }
}

// Builds the items of `bookmarks` below `parent` in `pdf`; the first and last item made.
std::pair<QPDFObjectHandle, QPDFObjectHandle> make_items(
    QPDF& pdf, const std::vector<Bookmark>& bookmarks, QPDFObjectHandle parent,
    const std::vector<QPDFPageObjectHelper>& pages, std::size_t page_offset) {
  QPDFObjectHandle first;
  QPDFObjectHandle previous;
  for (const Bookmark& bookmark : bookmarks) {
    // Items refer to one another through /Parent, /Next and /Prev, so each must be an indirect
    // object.
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(bookmark.title));
    item.replaceKey("/Parent", parent);
    // Page numbers count within the part: page 2 of a part that follows five pages is pages[7]. An
    // index past the end of the join gets no destination.
    if (bookmark.page && page_offset + *bookmark.page < pages.size()) {
      QPDFObjectHandle dest = QPDFObjectHandle::newArray();
      dest.appendItem(pages[page_offset + *bookmark.page].getObjectHandle());
      // /XYZ with three nulls tells a reader to keep its current position and zoom.
      if (bookmark.view.empty()) {
        dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
        for (int i = 0; i < 3; ++i) {
          dest.appendItem(QPDFObjectHandle::newNull());
        }
      } else {
        for (const std::string& value : bookmark.view) {
          dest.appendItem(QPDFObjectHandle::parse(value));
        }
      }
      item.replaceKey("/Dest", dest);
    } else if (!bookmark.uri.empty()) {
      QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
      action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
      action.replaceKey("/URI", QPDFObjectHandle::newString(bookmark.uri));
      item.replaceKey("/A", action);
    }
    if (!bookmark.kids.empty()) {
      // Not called for an empty list, for which both returned handles would be uninitialised and
      // unfit for /First and /Last.
      auto [kid_first, kid_last] = make_items(pdf, bookmark.kids, item, pages, page_offset);
      item.replaceKey("/First", kid_first);
      item.replaceKey("/Last", kid_last);
      const long long below = visible_below(bookmark.kids);
      // The size is what opening the item would show and the sign tells its state: three visible
      // items below give 3 when open, -3 when closed.
      item.replaceKey("/Count", QPDFObjectHandle::newInteger(bookmark.is_open ? below : -below));
    }
    if (previous.isInitialized()) {
      previous.replaceKey("/Next", item);
      item.replaceKey("/Prev", previous);
    } else {
      first = item;
    }
    previous = item;
  }
  return {first, previous};
}

// `name`, or "name (2)", "name (3)" ... when the joined file already holds an attachment of
// that name.
std::string free_attachment_name(QPDFEmbeddedFileDocumentHelper& files, const std::string& name) {
  std::string candidate = name;
  // With "a.txt" and "a.txt (2)" taken, the next becomes "a.txt (3)". Under a taken name,
  // replaceEmbeddedFile() would replace the earlier attachment.
  for (int counter = 2; files.getEmbeddedFile(candidate) != nullptr; ++counter) {
    candidate = name + " (" + std::to_string(counter) + ")";
  }
  return candidate;
}

// A name as it can stand in one report line.
std::string one_line(std::string text) {
  // A tab separates the fields of a report line and a newline ends it, so neither may come from a
  // name.
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      c = ' ';
    }
  }
  return text;
}

}  // namespace

// The list alternates title and path, each ended by a NUL byte, which cannot occur in a path, so
// names with newlines pass unharmed. An empty file gives no parts.
std::vector<JoinedPart> read_joined_parts(const std::filesystem::path& list) {
  std::ifstream stream(list, std::ios::binary);
  if (!stream) {
    throw ToolError("cannot read '" + list.string() + "'");
  }
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    // Demanding the last NUL catches a list cut off in the middle of a field.
    if (end == std::string::npos) {
      throw ToolError("'" + list.string() + "' does not end its last field");
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() % 2 != 0) {
    throw ToolError("'" + list.string() + "' holds a title without a path");
  }
  std::vector<JoinedPart> parts;
  for (std::size_t i = 0; i < fields.size(); i += 2) {
    parts.push_back({.title = fields[i], .path = fields[i + 1]});
  }
  return parts;
}

std::string keep_merge_parts(const std::filesystem::path& joined, const std::filesystem::path& out,
                             const std::vector<JoinedPart>& parts) {
  std::vector<PartParts> read(parts.size());
  std::size_t bookmark_count = 0;
  std::size_t attachment_count = 0;
  std::size_t page_total = 0;
  std::size_t layered_count = 0;
  bool is_every_part_read = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    read_part(parts[i], read[i]);
    layered_count += read[i].has_layers ? 1 : 0;
    bookmark_count += count_bookmarks(read[i].bookmarks);
    attachment_count += read[i].attachments.size();
    page_total += read[i].page_count;
    is_every_part_read = is_every_part_read && read[i].is_read;
  }

  std::string report;
  // Adds to `report` and prints nothing itself. It runs just before each return, so that notes
  // made along the way are included.
  const auto print_notes = [&report, &read]() {
    for (std::size_t i = 0; i < read.size(); ++i) {
      for (const std::string& note : read[i].notes) {
        report += "note\t" + std::to_string(i) + "\t" + note + "\n";
      }
    }
  };
  // With nothing to carry over, the joined file is not even opened and `out` is not written.
  if (bookmark_count == 0 && attachment_count == 0 && layered_count == 0) {
    print_notes();
    return report + "unchanged\n";
  }

  std::unique_ptr<QPDF> pdf = open_pdf(joined, true);
  const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  // Bookmarks and layers point at pages by their place in their part, so every part's pages
  // must stand in the join in order.
  const bool are_pages_in_order = is_every_part_read && page_total == pages.size();
  if (bookmark_count > 0 && !are_pages_in_order) {
    for (PartParts& part : read) {
      if (!part.bookmarks.empty()) {
        part.notes.push_back("Its bookmarks could not be kept: its pages could not be found in "
                             "the combined file.");
        part.bookmarks.clear();
      }
    }
    // Skips the outline below. Attachments do not depend on pages and are still carried over.
    bookmark_count = 0;
  }
  bool is_changed = bookmark_count > 0 || attachment_count > 0;
  if (layered_count > 0) {
    LayerJoin layers(*pdf);
    std::size_t offset = 0;
    for (PartParts& part : read) {
      if (part.has_layers && !are_pages_in_order) {
        part.notes.push_back("Its layers could not be kept: its pages could not be found in "
                             "the combined file.");
      } else if (part.has_layers) {
        try {
          const std::vector<QPDFPageObjectHelper> own =
              QPDFPageDocumentHelper(*part.source).getAllPages();
          CopiedObjects copies;
          for (std::size_t i = 0; i < own.size(); ++i) {
            // In range because the parts' page counts add up to pages.size(), as checked above.
            copies.map_page(own[i], pages[offset + i]);
          }
          layers.add(*part.source, copies);
        } catch (const std::exception&) {
          part.notes.push_back("Its layers could not be kept.");
        }
      }
      // Moves on for parts without layers too, since their pages also stand in the join.
      offset += part.page_count;
    }
    is_changed = is_changed || layers.is_changed();
  }
  if (!is_changed) {
    print_notes();
    return report + "unchanged\n";
  }

  if (bookmark_count > 0) {
    QPDFObjectHandle root = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::vector<Bookmark> top;
    std::vector<std::size_t> offsets;
    // A single part keeps its bookmarks at the top level, with no entry for the part. `offsets`
    // then stays empty, which picks the matching branch below.
    if (parts.size() == 1) {
      top = std::move(read.front().bookmarks);
    } else {
      // One bookmark per part, at its first page, with the part's own bookmarks below it.
      std::size_t offset = 0;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        Bookmark entry;
        entry.title = parts[i].title;
        // Page 0 is the part's own first page; make_items() adds the offset. A part without pages
        // gets an entry that leads nowhere.
        if (read[i].page_count > 0) {
          entry.page = 0;
        }
        entry.kids = std::move(read[i].bookmarks);
        top.push_back(std::move(entry));
        offsets.push_back(offset);
        offset += read[i].page_count;
      }
    }
    QPDFObjectHandle first;
    QPDFObjectHandle last;
    if (offsets.empty()) {
      std::tie(first, last) = make_items(*pdf, top, root, pages, 0);
    } else {
      // Each part's entry with its bookmarks, placed by the pages before it.
      for (std::size_t i = 0; i < top.size(); ++i) {
        // make_items() applies one offset to a whole tree, so each part needs its own call, and
        // the entries are linked to each other here. The entry is copied because `top` is counted
        // again below.
        auto [item, ignored] = make_items(*pdf, {top[i]}, root, pages, offsets[i]);
        (void)ignored;
        if (last.isInitialized()) {
          last.replaceKey("/Next", item);
          item.replaceKey("/Prev", last);
        } else {
          first = item;
        }
        last = item;
      }
    }
    root.replaceKey("/First", first);
    root.replaceKey("/Last", last);
    // Two open part entries with three leaf bookmarks each give 2 + 6 = 8.
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(visible_below(top)));
    pdf->getRoot().replaceKey("/Outlines", root);
  }

  QPDFEmbeddedFileDocumentHelper files(*pdf);
  for (PartParts& part : read) {
    for (auto& [name, spec] : part.attachments) {
      try {
        QPDFObjectHandle object = spec->getObjectHandle();
        // copyForeignObject() accepts indirect objects only, so a direct file specification is
        // first made indirect in its own file.
        if (!object.isIndirect()) {
          object = part.source->makeIndirectObject(object);
        }
        QPDFObjectHandle copied = pdf->copyForeignObject(object);
        files.replaceEmbeddedFile(free_attachment_name(files, name),
                                  QPDFFileSpecObjectHelper(copied));
      } catch (const std::exception&) {
        part.notes.push_back("Its attachment '" + one_line(name) + "' could not be kept.");
      }
    }
  }

  // Copied attachments may still draw their data from the parts' files, which `read` keeps open
  // until this function returns. commit() follows a complete write, so a failed one does not reach
  // it.
  OutputFile result(out);
  QPDFWriter writer(*pdf, result.temp_path().c_str());
  writer.setObjectStreamMode(qpdf_o_preserve);
  writer.write();
  result.commit();
  print_notes();
  return report + "wrote\n";
}

}  // namespace corvanthel::pdfcpu
