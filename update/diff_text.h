// What --diff prints of a preview: the change a real run would make, as a
// unified diff of the file's lines as text ("--- PATH", "+++ PATH
// (updated)", hunks "@@ -a,b +c,d @@" with 3 lines of context), each line
// of the file quoted where it holds a character that is escaped
// (update/shell_quoting.h). What no line's text shows, the line ends that
// become CR LF and the mark a file without one gains, is said in note
// lines before "--- PATH", where a patch program passes over them.
#pragma once

#include <string>
#include <string_view>

#include "document/document.h"

namespace update {

// `shownPath`: the path as the tool's lines name it. Empty when a real run
// would write nothing.
std::string diffText(std::string_view shownPath, const document::LineChanges& changes);

}  // namespace update
