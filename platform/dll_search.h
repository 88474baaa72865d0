// Where the Windows programs may load DLLs from. Users start them from the
// folder they unpacked the download into, and by the default search order
// Windows looks in the program's own folder first for any DLL loaded at run
// time (the dialog and the shell load several): a DLL placed beside the
// program would run with the user's rights.
#pragma once

namespace platform {

// Restricts every later DLL load to the system folder. Called first thing
// in both Windows entry points, before anything can load a DLL.
void restrictDllSearch();

}  // namespace platform
