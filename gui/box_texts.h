// The Windows program's message boxes, built from a run's report.
#pragma once

#include <optional>
#include <string>

#include "app/outcome_texts.h"
#include "app/update_pipeline.h"

namespace gui {

// The box shown before anything is written: the merge's message, or the
// write-protected error for a file that can only be read. None when the
// path was no readable file (the run then ends without a word).
std::optional<app::Message> boxBeforeWriting(const app::UpdateReport& report);

// The box shown at the end of the run: when the file was found but not
// read (too large, or busy: see openOutcome), or when the write did not go
// as announced.
std::optional<app::Message> boxAfterWriting(const app::UpdateReport& report);

// The lines joined with CR LF, as a message box shows them.
std::u16string boxText(const app::Message& message);

}  // namespace gui
