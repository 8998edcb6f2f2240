#pragma once
// The info output of an opened data set, the one summary users see: the file summary with the
// derived experiment, the plate and the assurance. A strict data set's output withholds, as null,
// the values that its assurance lists as unconfirmed.

#include "core/dataset.hpp"
#include "core/info.hpp"
#include "core/info_output.hpp"

namespace tarnwhistle::core::assurance {

// `info` is what the data set's info operation answered. Never fails. For a strict data set each
// withheld value the output can show as null is set to null and a note says which; a value the
// output cannot show as null (a required field) stays, and a second note names those fields, so
// no unconfirmed value goes out unannounced.
InfoOutput withhold_unconfirmed(const Dataset& dataset, const FileInfo& info);

} // namespace tarnwhistle::core::assurance
