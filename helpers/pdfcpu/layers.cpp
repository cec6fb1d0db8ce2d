/*
 * Carries a PDF's layer settings and output intents into a file that holds copies of its pages.
 * Source pages are first walked beside their copies to learn which target object stands for which
 * source object; the join then rebuilds the catalog entries in the target, naming those copies
 * where they exist and new objects elsewhere. A source's pages must therefore be mapped before its
 * settings are added, or the settings would name groups that no page uses. Keep the source open
 * until the target is written, since copied streams may still read their data from it.
 */
#include "layers.hpp"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <set>
#include <string_view>

#include "output_file.hpp"
#include "pdf_input.hpp"
#include "tool_error.hpp"

namespace corvanthel::pdfcpu {
namespace {

// Deeper structures below a page, or below layer settings, are not followed.
constexpr int kMaxDepth = 48;
// Objects walked per file: enough for pages with thousands of resources each.
constexpr std::size_t kMaxWalked = 2'000'000;

// The keys of a configuration dictionary that list groups, in the order readers read them.
constexpr const char* kConfigLists[] = {"/ON", "/OFF", "/Locked", "/RBGroups", "/Order", "/AS"};

QPDFObjectHandle scalar_copy(QPDFObjectHandle value) {
  if (value.isNull()) {
    return QPDFObjectHandle::newNull();
  }
  // Going through PDF text gives a value tied to neither file; the binary form keeps whatever
  // bytes a string holds.
  return QPDFObjectHandle::parse(value.unparseBinary());
}

// Lets translate() stop at the page tree: following a page and its /Parent would pull the source's
// other pages into the target.
bool is_page_node(QPDFObjectHandle value) {
  if (!value.isDictionary()) {
    return false;
  }
  QPDFObjectHandle type = value.getKey("/Type");
  return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages");
}

// The indices named by "3", "2-5", "1,4" (1-based page numbers); throws on any other text.
std::vector<std::size_t> page_indices(const std::string& pages) {
  // Indices come out zero-based in the order written: "2-5" gives 1, 2, 3, 4 and "1,4" gives 0, 3.
  std::vector<std::size_t> indices;
  std::size_t at = 0;
  const auto number = [&pages, &at]() {
    std::size_t value = 0;
    const std::size_t start = at;
    // Nine digits at most, so the value stays below 10^9 and cannot overflow. A tenth digit is
    // left where a dash, a comma or the end is expected, which refuses the text.
    while (at < pages.size() && pages[at] >= '0' && pages[at] <= '9' && at - start < 9) {
      value = value * 10 + static_cast<std::size_t>(pages[at] - '0');
      ++at;
    }
    if (at == start || value == 0) {
      throw ToolError("'" + pages + "' is not a list of pages");
    }
    return value;
  };
  while (at < pages.size()) {
    const std::size_t first = number();
    std::size_t last = first;
    if (at < pages.size() && pages[at] == '-') {
      ++at;
      last = number();
    }
    if (last < first) {
      throw ToolError("'" + pages + "' is not a list of pages");
    }
    for (std::size_t page = first; page <= last; ++page) {
      indices.push_back(page - 1);
    }
    if (at < pages.size() && pages[at] == ',') {
      ++at;
    } else if (at < pages.size()) {
      throw ToolError("'" + pages + "' is not a list of pages");
    }
  }
  return indices;
}

}  // namespace

void CopiedObjects::map_page(QPDFPageObjectHelper source, QPDFPageObjectHelper copy) {
  QPDFObjectHandle page = source.getObjectHandle();
  QPDFObjectHandle copied = copy.getObjectHandle();
  walk(page, copied, 0);
  // A copy holds in itself what its source inherits from the page tree.
  for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
    // walk() follows keys that both sides hold, so an inherited entry was missed above. `false`
    // asks qpdf for the inherited object itself, not a private copy, so the pairs name the
    // source's own objects.
    if (!page.hasKey(key) && copied.hasKey(key)) {
      walk(source.getAttribute(key, false), copied.getKey(key), 1);
    }
  }
}

QPDFObjectHandle CopiedObjects::copy_of(QPDFObjGen id) const {
  const auto found = copies_.find(id);
  return found == copies_.end() ? QPDFObjectHandle() : found->second;
}

void CopiedObjects::walk(QPDFObjectHandle source, QPDFObjectHandle copy, int depth) {
  // Reaching either limit leaves objects unpaired; translate() then makes new ones for them.
  if (depth > kMaxDepth || visited_ >= kMaxWalked) {
    return;
  }
  if (source.isIndirect()) {
    // The first pair for a source object stays. Meeting the object again ends the walk here, which
    // breaks loops and saves walking a shared resource once per page.
    if (!copy.isIndirect() || !copies_.emplace(source.getObjGen(), copy).second) {
      return;
    }
    ++visited_;
  }
  if (source.isStream() && copy.isStream()) {
    walk(source.getDict(), copy.getDict(), depth + 1);
  } else if (source.isDictionary() && copy.isDictionary()) {
    for (const std::string& key : source.getKeys()) {
      // The way up, and an annotation's page: reached from elsewhere.
      if (key == "/Parent" || key == "/P" || !copy.hasKey(key)) {
        continue;
      }
      walk(source.getKey(key), copy.getKey(key), depth + 1);
    }
  } else if (source.isArray() && copy.isArray() &&
             source.getArrayNItems() == copy.getArrayNItems()) {
    const int count = source.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      walk(source.getArrayItem(i), copy.getArrayItem(i), depth + 1);
    }
  }
}

// An /OCProperties without an /OCGs array counts as no layers, so add() can read /OCGs as an
// array.
bool has_layers(QPDF& pdf) {
  QPDFObjectHandle properties = pdf.getRoot().getKey("/OCProperties");
  return properties.isDictionary() && properties.getKey("/OCGs").isArray();
}

bool has_layers_or_intents(QPDF& pdf) {
  return has_layers(pdf) || pdf.getRoot().getKey("/OutputIntents").isArray();
}

// Rebuilds a source value for the target. Page nodes and whatever lies deeper than kMaxDepth
// become null.
QPDFObjectHandle LayerJoin::translate(QPDFObjectHandle value, const CopiedObjects& copies,
                                      int depth) {
  if (depth > kMaxDepth || is_page_node(value)) {
    return QPDFObjectHandle::newNull();
  }
  QPDFObjectHandle made;
  if (value.isIndirect()) {
    // The page copy's object must win: page content in the target refers to it, and settings that
    // name a duplicate would not act on that content.
    if (QPDFObjectHandle copied = copies.copy_of(value.getObjGen()); copied.isInitialized()) {
      return copied;
    }
    if (const auto found = translated_.find(value.getObjGen()); found != translated_.end()) {
      return found->second;
    }
    if (value.isStream()) {
      made = target_.copyForeignObject(value);
    } else if (value.isDictionary()) {
      made = target_.makeIndirectObject(QPDFObjectHandle::newDictionary());
    } else if (value.isArray()) {
      made = target_.makeIndirectObject(QPDFObjectHandle::newArray());
    } else {
      made = target_.makeIndirectObject(scalar_copy(value));
    }
    // Entered before its contents, so a loop back to it ends here.
    translated_.emplace(value.getObjGen(), made);
    // Streams and scalars are complete at this point; a new dictionary or array is still empty and
    // is filled below.
    if (value.isStream() || !(value.isDictionary() || value.isArray())) {
      return made;
    }
  } else if (value.isDictionary()) {
    made = QPDFObjectHandle::newDictionary();
  } else if (value.isArray()) {
    made = QPDFObjectHandle::newArray();
  } else {
    return scalar_copy(value);
  }
  if (value.isDictionary()) {
    for (const std::string& key : value.getKeys()) {
      made.replaceKey(key, translate(value.getKey(key), copies, depth + 1));
    }
  } else {
    const int count = value.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      made.appendItem(translate(value.getArrayItem(i), copies, depth + 1));
    }
  }
  return made;
}

// Extends one list of the target, creating it if missing. /OCGs sits in /OCProperties itself and
// the other lists in its /D, so add() must have put both dictionaries in place.
void LayerJoin::append(const char* key, QPDFObjectHandle items, const CopiedObjects& copies) {
  QPDFObjectHandle properties = target_.getRoot().getKey("/OCProperties");
  QPDFObjectHandle holder = std::string_view(key) == "/OCGs" ? properties : properties.getKey("/D");
  QPDFObjectHandle list = holder.getKey(key);
  if (!list.isArray()) {
    list = QPDFObjectHandle::newArray();
    holder.replaceKey(key, list);
  }
  // A group listed twice (a file joined twice shares its groups) is listed once; the lists of
  // groups hold nothing else.
  const std::string name = key;
  // Plain group lists drop direct items, such as a null from translate(). /Order may nest arrays
  // and label strings, and /RBGroups and /AS hold arrays and dictionaries, so their direct items
  // stay.
  const bool is_set = name != "/Order" && name != "/RBGroups" && name != "/AS";
  const bool is_deduplicated = name != "/RBGroups" && name != "/AS";
  std::set<QPDFObjGen> listed;
  for (int i = 0; is_deduplicated && i < list.getArrayNItems(); ++i) {
    if (list.getArrayItem(i).isIndirect()) {
      listed.insert(list.getArrayItem(i).getObjGen());
    }
  }
  const int count = items.getArrayNItems();
  for (int i = 0; i < count; ++i) {
    QPDFObjectHandle item = translate(items.getArrayItem(i), copies, 1);
    if (is_set && !item.isIndirect()) {
      continue;
    }
    // With groups 12 and 14 listed, items that translate to 14, 15, 15 add 15 once.
    if (is_deduplicated && item.isIndirect() && !listed.insert(item.getObjGen()).second) {
      continue;
    }
    list.appendItem(item);
  }
}

void LayerJoin::add(QPDF& source, const CopiedObjects& copies) {
  // Object numbers hold within one file: object 5 of the previous source has nothing to do with
  // object 5 of this one.
  translated_.clear();
  QPDFObjectHandle root = target_.getRoot();
  QPDFObjectHandle intents = source.getRoot().getKey("/OutputIntents");
  // The first source with output intents wins. This comes before the layer test because a source
  // may have intents and no layers.
  if (intents.isArray() && !root.getKey("/OutputIntents").isArray()) {
    root.replaceKey("/OutputIntents", translate(intents, copies, 1));
    is_changed_ = true;
  }
  if (!has_layers(source)) {
    return;
  }
  QPDFObjectHandle properties = source.getRoot().getKey("/OCProperties");
  QPDFObjectHandle groups = properties.getKey("/OCGs");
  if (!root.getKey("/OCProperties").isDictionary()) {
    QPDFObjectHandle made = QPDFObjectHandle::newDictionary();
    made.replaceKey("/OCGs", QPDFObjectHandle::newArray());
    made.replaceKey("/D", QPDFObjectHandle::newDictionary());
    root.replaceKey("/OCProperties", made);
  } else if (!root.getKey("/OCProperties").getKey("/D").isDictionary()) {
    root.getKey("/OCProperties").replaceKey("/D", QPDFObjectHandle::newDictionary());
  }
  is_changed_ = true;
  append("/OCGs", groups, copies);
  QPDFObjectHandle config = properties.getKey("/D");
  if (!config.isDictionary()) {
    return;
  }
  for (const char* key : kConfigLists) {
    if (config.getKey(key).isArray()) {
      append(key, config.getKey(key), copies);
    }
  }
  QPDFObjectHandle joined = root.getKey("/OCProperties").getKey("/D");
  // Single values cannot be joined as lists are, so the first source to set one decides.
  for (const char* key : {"/Name", "/Creator", "/ListMode", "/Intent"}) {
    if (config.hasKey(key) && !joined.hasKey(key)) {
      joined.replaceKey(key, translate(config.getKey(key), copies, 1));
    }
  }
  // The joined file starts every group shown: a source that starts them hidden lists as
  // hidden each group it does not list as shown.
  if (config.getKey("/BaseState").isNameAndEquals("/OFF")) {
    // With groups 5, 6, 7 and /ON [5], groups 6 and 7 go to /OFF; without an /ON array, all three
    // do.
    std::set<QPDFObjGen> shown;
    QPDFObjectHandle on = config.getKey("/ON");
    for (int i = 0; on.isArray() && i < on.getArrayNItems(); ++i) {
      shown.insert(on.getArrayItem(i).getObjGen());
    }
    QPDFObjectHandle hidden = QPDFObjectHandle::newArray();
    for (int i = 0; i < groups.getArrayNItems(); ++i) {
      if (!shown.count(groups.getArrayItem(i).getObjGen())) {
        hidden.appendItem(groups.getArrayItem(i));
      }
    }
    // `hidden` names the source's groups; append() turns them into the same objects it listed
    // under /OCGs and skips those already in /OFF.
    append("/OFF", hidden, copies);
  }
}

// Pieces are handled one after another, so when one throws, those before it have already been
// committed.
std::string keep_layers(const std::filesystem::path& source,
                        const std::vector<std::pair<std::filesystem::path, std::string>>& pieces) {
  std::unique_ptr<QPDF> from = open_pdf(source, true);
  if (!has_layers_or_intents(*from)) {
    return "unchanged\n";
  }
  if (pieces.empty()) {
    return "layers\n";
  }
  const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*from).getAllPages();
  for (const auto& [piece, numbers] : pieces) {
    std::unique_ptr<QPDF> pdf = open_pdf(piece, true);
    const std::vector<QPDFPageObjectHelper> copies = QPDFPageDocumentHelper(*pdf).getAllPages();
    const std::vector<std::size_t> indices = page_indices(numbers);
    // Indices and pages pair by position: for "2-5" the piece must hold four pages, the first
    // standing for source index 1.
    if (indices.size() != copies.size()) {
      throw ToolError("'" + piece.string() + "' does not hold pages " + numbers);
    }
    CopiedObjects copied;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      if (indices[i] >= pages.size()) {
        throw ToolError("'" + source.string() + "' has no page " + std::to_string(indices[i] + 1));
      }
      copied.map_page(pages[indices[i]], copies[i]);
    }
    LayerJoin join(*pdf);
    join.add(*from, copied);
    // The piece is still being read while its new form is written, so the writer needs another
    // path; a failed write never reaches commit().
    OutputFile result(piece);
    QPDFWriter writer(*pdf, result.temp_path().c_str());
    writer.setObjectStreamMode(qpdf_o_preserve);
    writer.write();
    result.commit();
  }
  return "wrote\n";
}

}  // namespace corvanthel::pdfcpu
