#include "optimize.hpp"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "output_file.hpp"
#include "pdf_input.hpp"
#include "tool_error.hpp"

namespace corvanthel::pdfcpu {
namespace {

std::uintmax_t size_or_zero(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

bool is_plain_flate(QPDFObjectHandle dict) {
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() == 1) {
    filter = filter.getArrayItem(0);
  }
  if (!filter.isNameAndEquals("/FlateDecode")) {
    return false;
  }
  // Streams with predictors (usually pictures) compress better as they are.
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray() && parms.getArrayNItems() == 1) {
    parms = parms.getArrayItem(0);
  }
  return parms.isNull() || (parms.isDictionary() && parms.getKeys().empty());
}

std::string deflate_best(const std::string& data) {
  Pl_Buffer buffer("deflated");
  Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  auto bytes = buffer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

// Recompresses every plain Flate stream at the best level, keeping whichever is smaller.
void recompress_flate_streams(QPDF& pdf) {
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream()) {
      continue;
    }
    QPDFObjectHandle dict = object.getDict();
    if (!is_plain_flate(dict) || dict.getKey("/Type").isNameAndEquals("/Metadata")) {
      continue;
    }
    try {
      const auto compressed_before = object.getRawStreamData()->getSize();
      auto decoded = object.getStreamData(qpdf_dl_generalized);
      const std::string plain(reinterpret_cast<const char*>(decoded->getBuffer()),
                              decoded->getSize());
      std::string deflated = deflate_best(plain);
      if (deflated.size() < compressed_before) {
        object.replaceStreamData(deflated, QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
      }
    } catch (const std::exception&) {
      // A stream that does not decode is kept byte for byte.
    }
  }
}

std::string raw_bytes(QPDFObjectHandle stream) {
  auto data = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// The dictionary without its length, the data's size and a hash of the data: equal keys are
// then confirmed byte by byte, so only one stream's data is held at a time.
std::string stream_key(QPDFObjectHandle stream) {
  QPDFObjectHandle dict = stream.getDict().shallowCopy();
  dict.removeKey("/Length");
  const std::string data = raw_bytes(stream);
  return dict.unparse() + '\n' + std::to_string(data.size()) + ':' +
         std::to_string(std::hash<std::string>{}(data));
}

// Points references to replaced objects at their kept twin, inside direct containers.
void redirect_references(QPDFObjectHandle container,
                         const std::map<QPDFObjGen, QPDFObjectHandle>& twins) {
  const auto twin_of = [&](QPDFObjectHandle item) -> std::optional<QPDFObjectHandle> {
    if (!item.isIndirect()) {
      return std::nullopt;
    }
    const auto found = twins.find(item.getObjGen());
    return found == twins.end() ? std::nullopt : std::optional(found->second);
  };
  if (container.isStream()) {
    redirect_references(container.getDict(), twins);
  } else if (container.isDictionary()) {
    for (const std::string& key : container.getKeys()) {
      QPDFObjectHandle item = container.getKey(key);
      if (auto twin = twin_of(item)) {
        container.replaceKey(key, *twin);
      } else if (!item.isIndirect()) {
        redirect_references(item, twins);
      }
    }
  } else if (container.isArray()) {
    const int count = container.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      QPDFObjectHandle item = container.getArrayItem(i);
      if (auto twin = twin_of(item)) {
        container.setArrayItem(i, *twin);
      } else if (!item.isIndirect()) {
        redirect_references(item, twins);
      }
    }
  }
}

// Streams with the same dictionary and data (a logo on every page, a font embedded twice)
// are kept once; the copies are then unreferenced and not written. Returns whether any merged.
bool merge_identical_streams(QPDF& pdf) {
  const std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
  std::map<std::string, std::vector<QPDFObjectHandle>> kept;
  std::map<QPDFObjGen, QPDFObjectHandle> twins;
  for (QPDFObjectHandle object : objects) {
    if (!object.isStream()) {
      continue;
    }
    try {
      std::vector<QPDFObjectHandle>& same_key = kept[stream_key(object)];
      bool merged = false;
      if (!same_key.empty()) {
        const std::string data = raw_bytes(object);
        for (QPDFObjectHandle candidate : same_key) {
          if (raw_bytes(candidate) == data) {
            twins.emplace(object.getObjGen(), candidate);
            merged = true;
            break;
          }
        }
      }
      if (!merged) {
        same_key.push_back(object);
      }
    } catch (const std::exception&) {
      // Unreadable stream data: left alone.
    }
  }
  if (twins.empty()) {
    return false;
  }
  for (QPDFObjectHandle object : objects) {
    redirect_references(object, twins);
  }
  redirect_references(pdf.getTrailer(), twins);
  return true;
}

void drop_unreferenced_resources(QPDF& pdf) {
  try {
    QPDFPageDocumentHelper(pdf).removeUnreferencedResources();
  } catch (const std::exception&) {
    // Pages whose content cannot be parsed keep all their resources.
  }
}

void write_pdf(QPDF& pdf, const std::filesystem::path& target, bool object_streams) {
  QPDFWriter writer(pdf, target.c_str());
  writer.setObjectStreamMode(object_streams ? qpdf_o_generate : qpdf_o_preserve);
  // The default decode level already turns LZW, ASCII85 and ASCIIHex streams into Flate;
  // setting it explicitly would make this qpdf drop the input's encryption.
  writer.setCompressStreams(true);
  writer.write();
}

}  // namespace

void optimize_pdf(const std::filesystem::path& input, const std::filesystem::path& output) {
  std::unique_ptr<QPDF> pdf = open_pdf(input);
  const std::uintmax_t input_size = size_or_zero(input);
  Pl_Flate::setCompressionLevel(9);
  try {
    drop_unreferenced_resources(*pdf);
    // Merging pictures can make their soft masks' users identical in turn.
    for (int round = 0; round < 4 && merge_identical_streams(*pdf); ++round) {
    }
    recompress_flate_streams(*pdf);

    OutputFile result(output);
    write_pdf(*pdf, result.temp_path(), true);
    if (size_or_zero(result.temp_path()) >= input_size) {
      // Object streams do not pay off for every file; keep the smaller of both layouts.
      OutputFile plain(output);
      write_pdf(*pdf, plain.temp_path(), false);
      if (size_or_zero(plain.temp_path()) < size_or_zero(result.temp_path())) {
        plain.commit();
        return;
      }
    }
    result.commit();
  } catch (const ToolError&) {
    throw;
  } catch (const std::exception& exc) {
    throw ToolError("cannot optimize '" + input.string() + "': " + exc.what());
  }
}

}  // namespace corvanthel::pdfcpu
