// Layers (optional content) and the other catalog entries pages depend on, carried from the
// files pages were copied out of into the file that holds the copies.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvanthel::pdfcpu {

// Which object of a copy stands for which object of its source, found by walking each source
// page beside its copy (the copy has the source's structure, whoever wrote it).
class CopiedObjects {
 public:
  void map_page(QPDFPageObjectHelper source, QPDFPageObjectHelper copy);
  // The copy of the source's indirect object `id`; uninitialised when none was found.
  QPDFObjectHandle copy_of(QPDFObjGen id) const;

 private:
  void walk(QPDFObjectHandle source, QPDFObjectHandle copy, int depth);
  std::map<QPDFObjGen, QPDFObjectHandle> copies_;
  std::size_t visited_ = 0;
};

// Whether the catalog of `pdf` holds layer settings (an /OCProperties dictionary).
bool has_layers(QPDF& pdf);

// Whether it holds what LayerJoin carries: layer settings or output intents.
bool has_layers_or_intents(QPDF& pdf);

// Builds `target`'s /OCProperties (and /OutputIntents, /Lang when it has none) from sources
// whose pages were copied into it; each source's groups its copied pages use stand for their
// copies, the rest are copied anew. Groups a source hides stay hidden.
class LayerJoin {
 public:
  explicit LayerJoin(QPDF& target) : target_(target) {}
  void add(QPDF& source, const CopiedObjects& copies);
  // Whether any source brought layer settings; then they are in the target's catalog.
  bool is_changed() const { return is_changed_; }

 private:
  QPDFObjectHandle translate(QPDFObjectHandle value, const CopiedObjects& copies, int depth);
  void append(const char* key, QPDFObjectHandle items, const CopiedObjects& copies);

  QPDF& target_;
  std::map<QPDFObjGen, QPDFObjectHandle> translated_;  // for the current source
  bool is_changed_ = false;
};

// `keep-layers -- SOURCE [PIECE PAGES]...`: each PIECE, a file of copies of SOURCE's pages
// PAGES ("3", "2-5", "1,4"), rewritten in place with SOURCE's layer settings and output
// intents. Prints "unchanged" when SOURCE has none, else "wrote" ("layers" without pieces).
std::string keep_layers(const std::filesystem::path& source,
                        const std::vector<std::pair<std::filesystem::path, std::string>>& pieces);

}  // namespace corvanthel::pdfcpu
