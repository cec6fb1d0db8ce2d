/*
 * Builds a one-page PDF around a single picture. The file's bytes decide its format, not its
 * extension: a JPEG is embedded as it is, while PNG, WebP and TIFF are decoded to samples with an
 * optional alpha mask. The result is an image object plus its stored size and orientation, from
 * which the page size and the drawing matrix are worked out. The document goes to a temporary path
 * and is committed only once it is fully written.
 */
#include "import_picture.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fstream>
#include <sstream>
#include <system_error>

#include "output_file.hpp"
#include "pictures.hpp"
#include "tool_error.hpp"

namespace corvanthel::pdfcpu {
namespace {

// Checks for a regular file first, so a folder or a missing path gets its own message. An empty
// file is no error here and returns an empty string.
std::string read_whole_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw ToolError("'" + path.string() + "' does not exist or is not a file");
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A failed open sets the fail bit without end of file, so it is caught here too.
  if (!in && !in.eof()) {
    throw ToolError("cannot read '" + path.string() + "'");
  }
  return bytes.str();
}

QPDFObjectHandle image_dictionary(std::uint32_t width, std::uint32_t height,
                                  const char* colour_space) {
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colour_space));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  return dict;
}

// A null filter marks the data as plain samples; a name says the bytes are already encoded that
// way, and they are stored without being encoded here.
QPDFObjectHandle new_stream(QPDF& pdf, QPDFObjectHandle dict, const std::string& data,
                            const char* filter) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  stream.replaceDict(dict);
  stream.replaceStreamData(
      data, filter == nullptr ? QPDFObjectHandle::newNull() : QPDFObjectHandle::newName(filter),
      QPDFObjectHandle::newNull());
  return stream;
}

const char* device_space(int components) {
  switch (components) {
    case 1:
      return "/DeviceGray";
    case 4:
      return "/DeviceCMYK";
    default:
      return "/DeviceRGB";
  }
}

struct PlacedImage {
  QPDFObjectHandle image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int orientation = 1;  // Exif orientation of a JPEG
};

// The page holds the picture as it is meant to be seen: for Exif orientations 5 to 8 the page
// is the stored picture's height wide, and the matrix turns or mirrors the stored samples.
struct Placement {
  std::uint32_t page_width = 0;
  std::uint32_t page_height = 0;
  std::string matrix;  // the six numbers of "cm"
};

// Image space is a unit square, so the matrix scales it to the page as well as turning it. For a
// stored 400 x 300 picture with orientation 6 the page is 300 x 400 and the matrix "0 -400 300 0 0
// 400"; the stored top left corner (0,1) lands at (300,400), the top right of the page.
Placement placement(const PlacedImage& placed) {
  const std::string w = std::to_string(placed.width);
  const std::string h = std::to_string(placed.height);
  const auto matrix = [](std::initializer_list<std::string> numbers) {
    std::string text;
    for (const std::string& number : numbers) {
      text += (text.empty() ? "" : " ") + number;
    }
    return text;
  };
  switch (placed.orientation) {
    case 2:
      return {placed.width, placed.height, matrix({"-" + w, "0", "0", h, w, "0"})};
    case 3:
      return {placed.width, placed.height, matrix({"-" + w, "0", "0", "-" + h, w, h})};
    case 4:
      return {placed.width, placed.height, matrix({w, "0", "0", "-" + h, "0", h})};
    case 5:
      return {placed.height, placed.width, matrix({"0", "-" + w, "-" + h, "0", h, w})};
    case 6:
      return {placed.height, placed.width, matrix({"0", "-" + w, h, "0", "0", w})};
    case 7:
      return {placed.height, placed.width, matrix({"0", w, h, "0", "0", "0"})};
    case 8:
      return {placed.height, placed.width, matrix({"0", w, "-" + h, "0", h, "0"})};
    // Covers orientation 1 and any value outside 2 to 8: the picture is drawn as stored.
    default:
      return {placed.width, placed.height, matrix({w, "0", "0", h, "0", "0"})};
  }
}

// JPEG data goes in unchanged; the PDF viewer decodes it.
PlacedImage jpeg_image(QPDF& pdf, const std::string& bytes) {
  const JpegHeader header = read_jpeg_header(bytes);
  QPDFObjectHandle dict = image_dictionary(header.width, header.height,
                                           device_space(header.components));
  // For inverted CMYK each of the four channels is flipped by the viewer through Decode, so the
  // JPEG bytes need no change.
  if (header.inverted_cmyk) {
    dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
  }
  return {new_stream(pdf, dict, bytes, "/DCTDecode"), header.width, header.height,
          header.orientation};
}

// Decoded samples are stored unfiltered here and Flate-compressed by the writer.
PlacedImage sample_image(QPDF& pdf, const Picture& picture) {
  QPDFObjectHandle dict =
      image_dictionary(picture.width, picture.height, device_space(picture.channels));
  // PDF keeps transparency in a separate gray image, linked through /SMask, so alpha must hold one
  // byte per pixel at the picture's own size.
  if (!picture.alpha.empty()) {
    QPDFObjectHandle mask = new_stream(
        pdf, image_dictionary(picture.width, picture.height, "/DeviceGray"), picture.alpha,
        nullptr);
    dict.replaceKey("/SMask", mask);
  }
  return {new_stream(pdf, dict, picture.samples, nullptr), picture.width, picture.height, 1};
}

PlacedImage load_image(QPDF& pdf, const std::filesystem::path& path) {
  const std::string bytes = read_whole_file(path);
  switch (sniff_picture_format(bytes)) {
    case PictureFormat::jpeg:
      return jpeg_image(pdf, bytes);
    case PictureFormat::png:
      return sample_image(pdf, decode_png(bytes));
    case PictureFormat::webp:
      return sample_image(pdf, decode_webp(bytes));
    case PictureFormat::tiff:
      // The TIFF decoder takes the path, unlike the others, which work on the bytes already read.
      return sample_image(pdf, decode_tiff(path));
    case PictureFormat::unknown:
      break;
  }
  throw ToolError("'" + path.string() + "' is not a JPEG, PNG, WebP or TIFF picture");
}

}  // namespace

void import_picture(const std::filesystem::path& output, const std::filesystem::path& picture) {
  // Declared before the image because the image stream is created inside this document and must be
  // used with it.
  QPDF pdf;
  pdf.emptyPDF();
  PlacedImage placed;
  try {
    placed = load_image(pdf, picture);
  } catch (const ToolError& error) {
    // Adds the picture's path to the decoder's message; exceptions of other types pass through as
    // they are.
    throw ToolError("cannot import '" + picture.string() + "': " + error.what());
  }
  const Placement place = placement(placed);
  const std::string width = std::to_string(place.page_width);
  const std::string height = std::to_string(place.page_height);

  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", placed.image);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);

  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  // One pixel becomes one PDF unit, 1/72 inch, so an upright 1200 x 800 picture gives a page of
  // 1200 x 800 points.
  page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 " + width + " " + height + "]"));
  page.replaceKey("/Resources", resources);
  // The matrix applies only between q and Q, which save and restore the graphics state; /Im0 must
  // match the key in the resources above.
  page.replaceKey("/Contents",
                  QPDFObjectHandle::newStream(
                      &pdf, "q " + place.matrix + " cm /Im0 Do Q\n"));
  QPDFPageDocumentHelper(pdf).addPage(page, false);

  OutputFile result(output);
  QPDFWriter writer(pdf, result.temp_path().c_str());
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
  // Must come after write() has finished; if anything above throws, the commit is not reached.
  result.commit();
}

}  // namespace corvanthel::pdfcpu
