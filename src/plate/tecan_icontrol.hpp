#pragma once
// Tecan i-control and Spark exports of the "Label:" shape: every read is a block that opens with a
// "Label:" row, then header lines (English or German) and the read's data as a plate grid, a
// kinetic table, a list of well means, or one block per well of position readings.

#include <string>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "plate/model.hpp"

namespace tarnwhistle::plate::vendors::tecan {

// Adds one read per "Label:" block from `start` on, with its values, to `plate`; may add the note
// of several reads per well to `notes`. Never fails.
void read_icontrol_blocks(const sheet::Sheet& sheet, std::size_t start, ExportPlate& plate,
                          std::vector<std::string>& notes);

// Appends the note that well values are i-control's means of several reads, once.
void note_several_reads(std::vector<std::string>& notes);

} // namespace tarnwhistle::plate::vendors::tecan
