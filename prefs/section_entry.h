// One entry of a parsed section, with the line it was read from: what the
// key index looks keys up in and what the section writer writes.
#pragma once

#include "prefs/byte_range.h"
#include "prefs/preference_format.h"

namespace prefs {

struct SectionEntry {
  PreferenceEntry entry;
  // The line it was read from, with its CR LF, as long as those bytes are
  // exactly what writing the entry gives; then writing copies them. Empty
  // for an entry put, and once a put has changed the entry's bytes. Such a
  // line holds at least its CR LF, so the empty range needs no flag beside
  // it: an entry is 56 bytes rather than 64, and a group of a million
  // keywords holds three million entries.
  ByteRange line;
};

}  // namespace prefs
