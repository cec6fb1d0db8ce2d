#include "inspect.hpp"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstddef>
#include <exception>
#include <set>
#include <system_error>
#include <vector>

#include "inspect_checks.hpp"
#include "pdf_input.hpp"

namespace corvanthel::pdfcpu {
namespace {

class IgnoreContents final : public QPDFObjectHandle::ParserCallbacks {
 public:
  void handleObject(QPDFObjectHandle) override {}
  void handleEOF() override {}
};

// Outline items below `items`, each counted once however often a damaged tree links to it.
std::size_t count_outlines(std::vector<QPDFOutlineObjectHelper> items, std::set<QPDFObjGen>& seen) {
  std::size_t count = 0;
  for (QPDFOutlineObjectHelper& item : items) {
    const QPDFObjGen id = item.getObjectHandle().getObjGen();
    if (id.isIndirect() && !seen.insert(id).second) {
      continue;
    }
    count += 1 + count_outlines(item.getKids(), seen);
  }
  return count;
}

struct Facts {
  std::size_t pages = 0;
  bool encrypted = false;
  int permissions = 0;
  std::size_t form_fields = 0;
  std::size_t signatures = 0;
  std::size_t annotations = 0;
  std::size_t attachments = 0;
  std::size_t bookmarks = 0;
  std::size_t warnings = 0;
  std::size_t errors = 0;
  std::size_t signed_fields = 0;
  bool is_past_unpacked_bound = false;
};

// Runs one look at the file; a look that throws counts as an error and leaves its facts at 0.
template <typename Look>
void look(Facts& facts, Look&& step) {
  try {
    step();
  } catch (const std::exception&) {
    ++facts.errors;
  }
}

}  // namespace

std::string inspect_pdf(const std::filesystem::path& input) {
  std::unique_ptr<QPDF> pdf = open_pdf(input, true);
  Facts facts;
  int revision = 0;
  facts.encrypted = pdf->isEncrypted(revision, facts.permissions);
  std::vector<QPDFPageObjectHelper> pages;
  look(facts, [&] {
    pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    facts.pages = pages.size();
  });
  look(facts, [&] {
    QPDFAcroFormDocumentHelper forms(*pdf);
    for (QPDFFormFieldObjectHelper& field : forms.getFormFields()) {
      ++facts.form_fields;
      if (field.getFieldType() == "/Sig") {
        ++facts.signatures;
      }
    }
  });
  for (QPDFPageObjectHelper& page : pages) {
    look(facts, [&] { facts.annotations += count_annotations(page); });
  }
  look(facts, [&] { facts.signed_fields = count_signed_fields(*pdf); });
  look(facts, [&] { facts.attachments = QPDFEmbeddedFileDocumentHelper(*pdf).getEmbeddedFiles().size(); });
  look(facts, [&] {
    std::set<QPDFObjGen> seen;
    facts.bookmarks = count_outlines(QPDFOutlineDocumentHelper(*pdf).getTopLevelOutlines(), seen);
  });
  // As a check does: the whole file written to nowhere with its streams decoded, then every
  // page's content parsed. Lossy pictures (JPEG, JPEG 2000) are left encoded: decoding them
  // is most of a check's time, and no rewrite here changes them without a look at the page.
  // A file that unpacks past its bound is not decoded further: that is a bomb's whole cost.
  look(facts, [&] {
    std::error_code error;
    const std::uintmax_t file_bytes = std::filesystem::file_size(input, error);
    facts.is_past_unpacked_bound = unpacks_past(*pdf, unpacked_bytes_bound(error ? 0 : file_bytes));
  });
  look(facts, [&] {
    if (facts.is_past_unpacked_bound) {
      return;
    }
    QPDFWriter writer(*pdf);
    Pl_Discard discard;
    writer.setOutputPipeline(&discard);
    writer.setDecodeLevel(qpdf_dl_specialized);
    writer.write();
  });
  for (QPDFPageObjectHelper& page : pages) {
    if (facts.is_past_unpacked_bound) {
      break;
    }
    look(facts, [&] {
      IgnoreContents ignore;
      page.parseContents(&ignore);
    });
  }
  facts.warnings = pdf->getWarnings().size();

  const auto field = [](const char* name, std::size_t value) {
    return std::string("\"") + name + "\":" + std::to_string(value);
  };
  return "{" + field("pages", facts.pages) + ",\"encrypted\":" +
         (facts.encrypted ? "true" : "false") + ",\"permissions\":" +
         std::to_string(facts.permissions) + "," + field("form_fields", facts.form_fields) + "," +
         field("signatures", facts.signatures) + "," + field("annotations", facts.annotations) +
         "," + field("attachments", facts.attachments) + "," +
         field("bookmarks", facts.bookmarks) + "," + field("warnings", facts.warnings) + "," +
         field("errors", facts.errors) + "," + field("signed", facts.signed_fields) +
         ",\"unpacks_too_far\":" + (facts.is_past_unpacked_bound ? "true" : "false") + "}\n";
}

}  // namespace corvanthel::pdfcpu
