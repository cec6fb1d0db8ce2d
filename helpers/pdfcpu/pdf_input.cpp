#include "pdf_input.hpp"

#include <qpdf/QPDFExc.hh>

#include <system_error>

#include "tool_error.hpp"

namespace corvanthel::pdfcpu {

std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    if (std::filesystem::exists(path, error)) {
      throw ToolError("'" + name + "' is not a file");
    }
    throw ToolError("'" + name + "' does not exist");
  }
  auto pdf = std::make_unique<QPDF>();
  try {
    pdf->processFile(name.c_str());
  } catch (const QPDFExc& exc) {
    if (exc.getErrorCode() == qpdf_e_password) {
      throw ToolError("'" + name + "' is encrypted and needs a password");
    }
    throw ToolError("cannot read '" + name + "': " + exc.getMessageDetail());
  } catch (const std::exception& exc) {
    throw ToolError("cannot read '" + name + "': " + exc.what());
  }
  return pdf;
}

}  // namespace corvanthel::pdfcpu
