// qpdf writing a split's pieces: one page range, or every page in one run, each piece checked
// whole before it takes its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/runtime/cancel_flag.hpp"
#include "core/runtime/helper_process.hpp"

namespace corvanthel::tools {

// qpdf --split-pages of `input` along `pattern` (a "%d" in its last component).
runtime::HelperOutcome run_qpdf_split_pages(const std::filesystem::path& input,
                                            const std::filesystem::path& pattern,
                                            const runtime::CancelFlag& cancel);

// What one qpdf run of a split left: how it ended, the pieces that took their names (each
// whole), and why a piece qpdf called written was refused. With `keeps_layers`, each piece
// gets the input's layer settings before it takes its name.
struct SplitPiecesWrite {
  runtime::HelperOutcome outcome;
  std::vector<std::filesystem::path> kept;
  std::optional<std::string> write_error;
  bool are_layers_lost = false;  // the source's layer settings could not be put into a piece
};

// Whether the PDF's catalog holds layer settings or output intents, which qpdf leaves out of
// the pages it copies into a new file.
bool has_layer_settings(const std::filesystem::path& file, const runtime::CancelFlag& cancel);

// One qpdf page-selection run, "--empty --pages IN RANGE -- OUT", through a partial file that
// takes OUT's name once it is whole (with IN's layer settings, when it keeps them).
SplitPiecesWrite write_page_range(const std::filesystem::path& input, const std::string& range,
                                  const std::filesystem::path& output,
                                  const runtime::CancelFlag& cancel, const std::string& marker,
                                  bool keeps_layers);

// run_qpdf_split_pages writing into a work folder of this run beside the pattern's names,
// which no other instance's sweep takes while the run holds it; afterwards each whole piece
// (with the input's layer settings, when it keeps them) moves out to its name (the next free
// one when another file took it meanwhile, with `marker`), whatever the run's end, and the rest
// go with the work folder. A piece that is not whole after a run qpdf called a success is a
// write error.
SplitPiecesWrite split_pages_whole(const std::filesystem::path& input,
                                   const std::filesystem::path& pattern,
                                   const runtime::CancelFlag& cancel,
                                   const std::string& marker = {}, bool keeps_layers = false);

// The regular files of the folder (links followed), in the system's order.
Result<std::vector<std::filesystem::path>> files_in_folder(const std::filesystem::path& folder);

}  // namespace corvanthel::tools
