#include "optimize.hpp"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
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

// Stream data is piped into these ends rather than gathered with getRawStreamData or
// getStreamData, whose buffers grow a chunk at a time: copying them was most of the pass.

// Counts and hashes what passes, in blocks of four words from the start of the data whatever
// pieces it comes in (four independent lanes, so the multiplications overlap); keeps nothing.
class DigestSink final : public Pipeline {
 public:
  DigestSink() : Pipeline("digest", nullptr) {}
  void write(unsigned char const* data, size_t length) override {
    size_ += length;
    while (length > 0) {
      if (pending_size_ == 0 && length >= kBlockBytes) {
        mix_block(data);
        data += kBlockBytes;
        length -= kBlockBytes;
        continue;
      }
      const std::size_t taken = std::min(length, kBlockBytes - pending_size_);
      std::memcpy(pending_ + pending_size_, data, taken);
      pending_size_ += taken;
      data += taken;
      length -= taken;
      if (pending_size_ == kBlockBytes) {
        mix_block(pending_);
        pending_size_ = 0;
      }
    }
  }
  void finish() override {}
  std::uint64_t size() const { return size_; }
  std::uint64_t hash() const {
    std::uint64_t hash = 0;
    for (const std::uint64_t lane : lanes_) {
      hash = (hash ^ lane) * kPrime;
    }
    for (std::size_t i = 0; i < pending_size_; ++i) {
      hash = (hash ^ pending_[i]) * kPrime;
    }
    return hash;
  }

 private:
  static constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  static constexpr std::size_t kLanes = 4;
  static constexpr std::size_t kBlockBytes = kLanes * sizeof(std::uint64_t);
  void mix_block(const unsigned char* bytes) {
    for (std::size_t i = 0; i < kLanes; ++i) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i * sizeof word, sizeof word);
      std::uint64_t& lane = lanes_[i];
      lane = (lane ^ word) * kPrime;
      lane ^= lane >> 29;
    }
  }

  std::uint64_t size_ = 0;
  std::uint64_t lanes_[kLanes] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL,
                                  0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL};
  unsigned char pending_[kBlockBytes] = {};
  std::size_t pending_size_ = 0;
};

// Keeps at most `limit` bytes in a buffer sized once; past that it only notes that more came.
class BoundedSink final : public Pipeline {
 public:
  explicit BoundedSink(std::size_t limit) : Pipeline("bounded", nullptr), limit_(limit) {
    data_.reserve(limit);
  }
  void write(unsigned char const* data, size_t length) override {
    if (overflowed_ || length > limit_ - data_.size()) {
      overflowed_ = true;
      return;
    }
    data_.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}
  bool overflowed() const { return overflowed_; }
  std::string take() { return std::move(data_); }

 private:
  std::size_t limit_;
  std::string data_;
  bool overflowed_ = false;
};

// Compares what passes with known bytes.
class CompareSink final : public Pipeline {
 public:
  explicit CompareSink(const std::string& expected)
      : Pipeline("compare", nullptr), expected_(expected) {}
  void write(unsigned char const* data, size_t length) override {
    if (!same_ || length > expected_.size() - offset_ ||
        std::memcmp(expected_.data() + offset_, data, length) != 0) {
      same_ = false;
      return;
    }
    offset_ += length;
  }
  void finish() override {}
  bool same() const { return same_ && offset_ == expected_.size(); }

 private:
  const std::string& expected_;
  std::size_t offset_ = 0;
  bool same_ = true;
};

// The raw (still encoded) data into `sink`; throws when it cannot be read.
void pipe_raw(QPDFObjectHandle stream, Pipeline& sink) {
  if (!stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, false, false)) {
    throw std::runtime_error("error getting raw stream data");
  }
}

struct RawDigest {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

// Raw data does not change while streams are merged, so each stream is read for its digest
// once however many merging rounds run.
class RawDigests {
 public:
  const RawDigest& of(QPDFObjectHandle stream) {
    const QPDFObjGen id = stream.getObjGen();
    if (const auto found = digests_.find(id); found != digests_.end()) {
      return found->second;
    }
    DigestSink sink;
    pipe_raw(stream, sink);
    return digests_.emplace(id, RawDigest{sink.size(), sink.hash()}).first->second;
  }

 private:
  std::map<QPDFObjGen, RawDigest> digests_;
};

std::string raw_bytes(QPDFObjectHandle stream, std::uint64_t size) {
  BoundedSink sink(static_cast<std::size_t>(size));
  pipe_raw(stream, sink);
  if (sink.overflowed()) {
    throw std::runtime_error("stream data changed while read");
  }
  return sink.take();
}

bool raw_equals(QPDFObjectHandle stream, const std::string& expected) {
  CompareSink sink(expected);
  pipe_raw(stream, sink);
  return sink.same();
}

// Recompresses every plain Flate stream at the best level, keeping whichever is smaller. The
// decoded data goes straight into the compressor, and only output smaller than the stream's
// present data is held.
void recompress_flate_streams(QPDF& pdf, RawDigests& digests) {
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream()) {
      continue;
    }
    QPDFObjectHandle dict = object.getDict();
    if (!is_plain_flate(dict) || dict.getKey("/Type").isNameAndEquals("/Metadata")) {
      continue;
    }
    try {
      const std::uint64_t compressed_before = digests.of(object).size;
      BoundedSink smaller(
          compressed_before == 0 ? 0 : static_cast<std::size_t>(compressed_before - 1));
      Pl_Flate flate("deflate", &smaller, Pl_Flate::a_deflate);
      bool decoded = false;
      object.pipeStreamData(&flate, &decoded, 0, qpdf_dl_generalized, false, false);
      if (decoded && compressed_before > 0 && !smaller.overflowed()) {
        object.replaceStreamData(smaller.take(), QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
      }
    } catch (const std::exception&) {
      // A stream that does not decode is kept byte for byte.
    }
  }
}

// The dictionary without its length, the data's size and a hash of the data: equal keys are
// then confirmed byte by byte, so only one stream's data is held at a time.
std::string stream_key(QPDFObjectHandle stream, RawDigests& digests) {
  QPDFObjectHandle dict = stream.getDict().shallowCopy();
  dict.removeKey("/Length");
  const RawDigest& digest = digests.of(stream);
  return dict.unparse() + '\n' + std::to_string(digest.size) + ':' +
         std::to_string(digest.hash);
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
bool merge_identical_streams(QPDF& pdf, RawDigests& digests) {
  const std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
  std::map<std::string, std::vector<QPDFObjectHandle>> kept;
  std::map<QPDFObjGen, QPDFObjectHandle> twins;
  for (QPDFObjectHandle object : objects) {
    if (!object.isStream()) {
      continue;
    }
    try {
      std::vector<QPDFObjectHandle>& same_key = kept[stream_key(object, digests)];
      bool merged = false;
      if (!same_key.empty()) {
        const std::string data = raw_bytes(object, digests.of(object).size);
        for (QPDFObjectHandle candidate : same_key) {
          if (raw_equals(candidate, data)) {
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

// Whether the page has a Type 3 font without resources of its own: its glyphs then draw with
// the page's, under names the page's content never says.
bool lends_resources_to_glyphs(QPDFPageObjectHelper& page) {
  QPDFObjectHandle resources = page.getAttribute("/Resources", false);
  if (!resources.isDictionary() || !resources.getKey("/Font").isDictionary()) {
    return false;
  }
  QPDFObjectHandle fonts = resources.getKey("/Font");
  for (const std::string& key : fonts.getKeys()) {
    QPDFObjectHandle font = fonts.getKey(key);
    if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3") &&
        !font.getKey("/Resources").isDictionary()) {
      return true;
    }
  }
  return false;
}

void drop_unreferenced_resources(QPDF& pdf) {
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    if (lends_resources_to_glyphs(page)) {
      continue;
    }
    try {
      page.removeUnreferencedResources();
    } catch (const std::exception&) {
      // A page whose content cannot be parsed keeps all its resources.
    }
  }
}

// Whether this qpdf writes a name's "#" as it is, which readers take for the start of a
// "#xx" escape ("/#23Sqt" read, "/#Sqt" written).
bool writes_bare_number_sign() {
  static const bool bare = QPDFObjectHandle::newName("/a#b").unparse() == "/a#b";
  return bare;
}

std::string escaped_name(const std::string& name) {
  std::string escaped;
  escaped.reserve(name.size() + 4);
  for (const char c : name) {
    escaped += c == '#' ? std::string("#23") : std::string(1, c);
  }
  return escaped;
}

// Gives every name with a "#" in `object` and the direct objects inside it its escaped
// spelling, keys included, so that the written file reads back with the same names.
void escape_number_signs(QPDFObjectHandle object) {
  if (object.isStream()) {
    escape_number_signs(object.getDict());
  } else if (object.isDictionary()) {
    for (const std::string& key : object.getKeys()) {
      QPDFObjectHandle value = object.getKey(key);
      if (value.isName() && value.getName().find('#') != std::string::npos) {
        value = QPDFObjectHandle::newName(escaped_name(value.getName()));
        object.replaceKey(key, value);
      } else if (!value.isIndirect()) {
        escape_number_signs(value);
      }
      if (key.find('#') != std::string::npos) {
        object.removeKey(key);
        object.replaceKey(escaped_name(key), value);
      }
    }
  } else if (object.isArray()) {
    const int count = object.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      QPDFObjectHandle item = object.getArrayItem(i);
      if (item.isName() && item.getName().find('#') != std::string::npos) {
        object.setArrayItem(i, QPDFObjectHandle::newName(escaped_name(item.getName())));
      } else if (!item.isIndirect()) {
        escape_number_signs(item);
      }
    }
  }
}

// What this qpdf would otherwise write wrongly: a trailer without /Size (it writes /Size
// only over one that is there), names with "#", and an RC4 key length the input's encryption
// dictionary does not state (it would write the file with a key of that wrong length).
void prepare_for_writing(QPDF& pdf) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  if (!trailer.getKey("/Size").isInteger()) {
    trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
  }
  if (writes_bare_number_sign()) {
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
      escape_number_signs(object);
    }
    escape_number_signs(trailer);
  }
  QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
  if (pdf.isEncrypted() && encrypt.isDictionary()) {
    QPDFObjectHandle version = encrypt.getKey("/V");
    const int bits = static_cast<int>(pdf.getEncryptionKey().size() * 8);
    if (version.isInteger() && (version.getIntValue() == 2 || version.getIntValue() == 3) &&
        !(encrypt.getKey("/Length").isInteger() &&
          encrypt.getKey("/Length").getIntValue() == bits)) {
      encrypt.replaceKey("/Length", QPDFObjectHandle::newInteger(bits));
    }
  }
}

// The file is opened and closed here: qpdf leaves a write that failed when the file was flushed
// or closed (a full disk) unreported, and a cut-off file would pass for a written one.
void write_pdf(QPDF& pdf, const std::filesystem::path& target, bool object_streams) {
  FILE* file = std::fopen(target.c_str(), "wb");
  if (file == nullptr) {
    throw ToolError("cannot write '" + target.string() + "': " + std::strerror(errno));
  }
  try {
    QPDFWriter writer(pdf, target.c_str(), file, false);
    writer.setObjectStreamMode(object_streams ? qpdf_o_generate : qpdf_o_preserve);
    // The default decode level already turns LZW, ASCII85 and ASCIIHex streams into Flate;
    // setting it explicitly would make this qpdf drop the input's encryption.
    writer.setCompressStreams(true);
    writer.write();
  } catch (...) {
    std::fclose(file);
    throw;
  }
  const bool is_flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int error_number = errno;
  if (std::fclose(file) != 0 || !is_flushed) {
    throw ToolError("cannot write '" + target.string() + "': " +
                    std::strerror(is_flushed ? errno : error_number));
  }
}

}  // namespace

void optimize_pdf(const std::filesystem::path& input, const std::filesystem::path& output) {
  std::unique_ptr<QPDF> pdf = open_pdf(input);
  const std::uintmax_t input_size = size_or_zero(input);
  Pl_Flate::setCompressionLevel(9);
  try {
    drop_unreferenced_resources(*pdf);
    RawDigests digests;
    // Merging pictures can make their soft masks' users identical in turn.
    for (int round = 0; round < 4 && merge_identical_streams(*pdf, digests); ++round) {
    }
    recompress_flate_streams(*pdf, digests);
    prepare_for_writing(*pdf);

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
