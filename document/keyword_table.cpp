/*
 * Keeps the built-in keyword rows in one constant array and hands them out as a view that stops
 * before the marker row. The length is counted on each call, so a row added below the marker is
 * not seen.
 */
#include "document/keyword_table.h"

namespace document {

// Opening words indent what follows (0, 1); closing words outdent
// themselves (-1, 0). "vBox__" and "hBox__" really begin in lower case.
const KeywordRow BuiltinKeywordTable[] = {
    {u"Dialogs__", 0, 1},
    {u"Window__", 0, 1},
    {u"vBox__", 0, 1},
    {u"hBox__", 0, 1},
    {u"GridBox__", 0, 1},
    {u"MultiBox__", 0, 1},
    {u"SingleBox__", 0, 1},
    {u"Container__", 0, 1},
    {u"Frame__", 0, 1},
    {u"Panel__", 0, 1},
    {u"Tab__", 0, 1},
    {u"ScrollArea__", 0, 1},
    {u"Splitter__", 0, 1},
    {u"EndDialogs__", -1, 0},
    {u"EndWindow__", -1, 0},
    {u"EndVBox__", -1, 0},
    {u"EndHBox__", -1, 0},
    {u"EndGridBox__", -1, 0},
    {u"EndMultiBox__", -1, 0},
    {u"EndSingleBox__", -1, 0},
    {u"EndContainer__", -1, 0},
    {u"EndFrame__", -1, 0},
    {u"EndPanel__", -1, 0},
    {u"EndTab__", -1, 0},
    {u"EndScrollArea__", -1, 0},
    {u"EndSplitter__", -1, 0},
    {u"EndNode__", -1, 0},
    {u"CloseNode__", -1, 0},
    {u"_NoMoreKeys_", -999, -999},
};

std::span<const KeywordRow> builtinKeywords() {
  std::size_t count = 0;
  // The bound is tested first, so the count can't read past the array. Ordinary rows sum to 1 or
  // -1; the marker's -999 + -999 = -1998 ends the count at 28.
  while (count < std::size(BuiltinKeywordTable) &&
         BuiltinKeywordTable[count].before + BuiltinKeywordTable[count].after > -1900) {
    ++count;
  }
  return std::span<const KeywordRow>(BuiltinKeywordTable, count);
}

}  // namespace document
