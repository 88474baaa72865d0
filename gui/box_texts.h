// The Windows program's message boxes, built from a run's report.
#pragma once

#include <optional>
#include <string>

#include "update/outcome_texts.h"
#include "update/update.h"

namespace gui {

// The box shown before anything is written: the merge's message, or the
// write-protected error for a file that can only be read. None when the
// path was no readable file (the run then ends without a word, or with
// the box after).
std::optional<update::Message> boxBeforeWriting(const update::Report& report);

// The box shown at the end of the run: when the file was found but not
// read (too large, or held), or when the write did not go as announced.
std::optional<update::Message> boxAfterWriting(const update::Report& report);

// The lines joined with CR LF, as a message box shows them.
std::u16string boxText(const update::Message& message);

}  // namespace gui
