// Build step: turns the page build folder into the asset table source.
// usage: make_asset_table DIST_DIR ICON_RGBA OUT_CPP OUT_BLOB
// Every file under DIST_DIR becomes one entry keyed "/" + its relative path, its bytes stored
// as one Brotli stream (in OUT_BLOB, pulled into the program with .incbin), with its size and
// SHA-256 beside it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::string bytes;
  std::string compressed;
  std::string sha256_hex;
  std::string sha256_base64;
};

bool read_bytes(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

std::string compress(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) {
    size = bytes.size() + 1024;
  }
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

void hash(Entry& entry) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(entry.bytes.data(), entry.bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
  constexpr std::string_view kHex = "0123456789abcdef";
  entry.sha256_hex.clear();
  for (unsigned int i = 0; i < digest_size; ++i) {
    entry.sha256_hex += kHex[digest[i] >> 4];
    entry.sha256_hex += kHex[digest[i] & 0xf];
  }
  std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(digest_size));
  base64.resize(static_cast<size_t>(written));
  entry.sha256_base64 = base64;
}

// A C++ string literal; keys are file names from the page build.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Every file under `dist`, keyed, compressed and hashed, in key order; false after saying why.
bool collect_entries(const fs::path& dist, std::vector<Entry>& entries) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dist, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) {
      continue;
    }
    Entry entry;
    entry.key = "/" + fs::relative(it->path(), dist).generic_string();
    if (!read_bytes(it->path(), entry.bytes)) {
      std::cerr << "make_asset_table: cannot read " << it->path() << "\n";
      return false;
    }
    entry.compressed = compress(entry.bytes);
    if (entry.compressed.empty()) {
      std::cerr << "make_asset_table: cannot compress " << it->path() << "\n";
      return false;
    }
    hash(entry);
    entries.push_back(std::move(entry));
  }
  if (error) {
    std::cerr << "make_asset_table: cannot list " << dist << ": " << error.message() << "\n";
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return true;
}

// The table rows and script hashes of the source, written while the blob is written.
struct Tables {
  std::string rows;
  std::string script_hashes;
  size_t compressed_bytes = 0;
};

bool write_blob(const fs::path& out_blob, const std::vector<Entry>& entries, Tables& tables) {
  std::ofstream blob(out_blob, std::ios::binary | std::ios::trunc);
  std::ostringstream table;
  std::ostringstream hashes;
  size_t offset = 0;
  for (const Entry& entry : entries) {
    blob.write(entry.compressed.data(), static_cast<std::streamsize>(entry.compressed.size()));
    table << "    {" << literal(entry.key) << ", {corvanthel_asset_blob + " << offset << ", "
          << entry.compressed.size() << "}, " << entry.bytes.size() << ", \""
          << entry.sha256_hex << "\"},\n";
    offset += entry.compressed.size();
    if (entry.key.size() > 3 && entry.key.ends_with(".js")) {
      hashes << "    \"'sha256-" << entry.sha256_base64 << "'\",\n";
    }
  }
  blob.put('\0');
  blob.close();
  if (!blob) {
    std::cerr << "make_asset_table: cannot write " << out_blob << "\n";
    return false;
  }
  tables = {table.str(), hashes.str(), offset};
  return true;
}

bool write_source(const fs::path& out_cpp, const fs::path& out_blob, const Tables& tables,
                  const std::string& icon) {
  std::ostringstream icon_bytes;
  for (size_t i = 0; i < icon.size(); ++i) {
    icon_bytes << static_cast<unsigned>(static_cast<unsigned char>(icon[i]))
               << (i % 16 == 15 ? ",\n    " : ", ");
  }
  std::ofstream cpp(out_cpp, std::ios::trunc);
  cpp << "// Generated by make_asset_table from the page build. Do not edit.\n"
      << "#include \"page_host/assets.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl corvanthel_asset_blob\\n\"\n"
      << "        \".hidden corvanthel_asset_blob\\n\"\n"
      << "        \"corvanthel_asset_blob:\\n\"\n"
      << "        \".incbin \\\"" << out_blob.string() << "\\\"\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "extern \"C\" const char corvanthel_asset_blob[];\n\n"
      << "namespace corvanthel::page_host {\nnamespace {\n\n"
      << "const Asset kAssets[] = {\n"
      << tables.rows << "};\n\n"
      << "const std::string_view kScriptHashes[] = {\n"
      << tables.script_hashes << "    \"\",\n};\n\n"
      << "const unsigned char kIcon[] = {\n    " << icon_bytes.str() << "};\n\n"
      << "}  // namespace\n\n"
      << "std::span<const Asset> builtin_assets() { return kAssets; }\n"
      << "std::span<const std::string_view> builtin_script_hashes() {\n"
      << "  return std::span(kScriptHashes).first(std::size(kScriptHashes) - 1);\n}\n"
      << "std::span<const unsigned char> default_icon_rgba() { return kIcon; }\n\n"
      << "}  // namespace corvanthel::page_host\n";
  cpp.close();
  if (!cpp) {
    std::cerr << "make_asset_table: cannot write " << out_cpp << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: make_asset_table DIST_DIR ICON_RGBA OUT_CPP OUT_BLOB\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path icon_path = argv[2];
  const fs::path out_cpp = argv[3];
  const fs::path out_blob = fs::absolute(argv[4]);

  std::error_code error;
  if (!fs::is_regular_file(dist / "index.html", error)) {
    std::cerr << "make_asset_table: " << dist << " has no index.html; build the page first\n";
    return 1;
  }
  std::vector<Entry> entries;
  if (!collect_entries(dist, entries)) {
    return 1;
  }
  std::string icon;
  if (!read_bytes(icon_path, icon) || icon.size() != 16 * 16 * 4) {
    std::cerr << "make_asset_table: " << icon_path << " is not a 16 x 16 RGBA image\n";
    return 1;
  }
  Tables tables;
  if (!write_blob(out_blob, entries, tables) || !write_source(out_cpp, out_blob, tables, icon)) {
    return 1;
  }
  std::cout << "make_asset_table: " << entries.size() << " files, " << tables.compressed_bytes
            << " bytes compressed\n";
  return 0;
}
