// The PDF tools' work folders in the output folder: what runs killed before they could remove
// theirs left is removed by the next run into the folder; a running writer's stays.
// real_helpers: WorkFoldersReal
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "core/platform/process.hpp"
#include "core/platform/stale_files.hpp"
#include "kit/pdf_fixtures.hpp"
#include "kit/test_kit.hpp"

namespace corvanthel::tools {
namespace {

namespace fs = std::filesystem;

// Another instance of the program holding the work folder `folder` as its own, with a file of
// its work inside; older than any later run.
platform::Process start_work_folder_writer(const fs::path& folder) {
  testing::WriterPeer peer = testing::start_writer_peer({"hold-work-folder", folder.string()});
  testing::write_file(folder / "pre-qpdf.pdf", std::string(65536, 'x'));
  fs::last_write_time(folder / platform::kWorkFolderLockName,
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  return std::move(peer.process);
}

Json pdf_job(const char* tool, const Json& inputs, const Json& output_field) {
  Json request = {{"tool_id", tool},       {"inputs", inputs},
                  {"urls", Json::array()}, {"dry_run", false},
                  {"preset", "medium"},    {"options", Json::object()}};
  request.update(output_field);
  return request;
}

TEST(WorkFoldersReal, TheNextRunRemovesWhatKilledRunsLeft) {
  testing::TempDir temp;
  testing::SandboxedApp app;
  const fs::path docs = temp / "docs";
  testing::write_text_pdf(docs / "letter.pdf", 1);
  testing::write_text_pdf(docs / "second.pdf", 1);
  const fs::path killed_compress = docs / ".corvanthel-compress-20260101-000000";
  const fs::path killed_merge = docs / ".combined-merge-temp";
  const fs::path running = docs / ".corvanthel-compress-20260101-000001";
  start_work_folder_writer(killed_compress).stop();
  start_work_folder_writer(killed_merge).stop();
  platform::Process writer = start_work_folder_writer(running);

  const Json compressed = testing::start_job_and_wait(pdf_job("pdf_compress", Json::array({(docs / "letter.pdf").string()}), Json::object()));
  EXPECT_EQ(compressed["state"], "finished") << compressed.dump();
  EXPECT_FALSE(fs::exists(killed_compress));
  EXPECT_TRUE(fs::exists(running / "pre-qpdf.pdf"));

  const Json merged = testing::start_job_and_wait(
      pdf_job("pdf_merge", Json::array({(docs / "letter.pdf").string(), (docs / "second.pdf").string()}),
              {{"output", (docs / "combined.pdf").string()}}));
  EXPECT_EQ(merged["state"], "finished") << merged.dump();
  EXPECT_FALSE(fs::exists(killed_merge));
  writer.stop();
  EXPECT_EQ(testing::file_names_in(docs),
            (std::vector<std::string>{running.filename().string(), "combined.pdf",
                                      "letter-compressed.pdf", "letter.pdf", "second.pdf"}));
}

}  // namespace
}  // namespace corvanthel::tools
