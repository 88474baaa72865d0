#include "prefs/preference_store.h"
#include "prefs/write_guard.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/text.h"

namespace prefs {
namespace {

char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The C locale's isspace, which scanf's "%d" skips.
bool isCSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isOpenForUse(const PreferenceStore& store) {
  return platform::isOpen(store.file) || store.heldPath.has_value();
}

std::size_t slotCount(const PreferenceSection& section) {
  return section.endRead - section.firstRead + section.added.size();
}

PreferenceEntry& entryAt(PreferenceStore& store, PreferenceSection& section, std::size_t slot) {
  const std::size_t readCount = section.endRead - section.firstRead;
  return slot < readCount ? store.readEntries[section.firstRead + slot]
                          : section.added[slot - readCount];
}

const PreferenceEntry& entryAt(const PreferenceStore& store, const PreferenceSection& section,
                               std::size_t slot) {
  const std::size_t readCount = section.endRead - section.firstRead;
  return slot < readCount ? store.readEntries[section.firstRead + slot]
                          : section.added[slot - readCount];
}

// FNV-1a over the folded bytes, then spread by the golden ratio so that the
// high bits pick the cell.
std::size_t cellOf(std::string_view key, std::size_t mask) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : key) {
    hash = (hash ^ static_cast<unsigned char>(foldAscii(c))) * 1099511628211ull;
  }
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Puts `slot` in the table unless a key that matches its key is there
// already; true when it went in.
bool indexSlot(const PreferenceStore& store, const PreferenceSection& section, std::size_t slot) {
  const std::size_t mask = section.keyCells.size() - 1;
  const std::string_view key = entryAt(store, section, slot).text;
  for (std::size_t cell = cellOf(key, mask);; cell = (cell + 1) & mask) {
    const std::uint32_t held = section.keyCells[cell];
    if (held == 0) {
      section.keyCells[cell] = static_cast<std::uint32_t>(slot + 1);
      ++section.keyCount;
      return true;
    }
    if (namesMatch(entryAt(store, section, held - 1).text, key)) {
      return false;
    }
  }
}

// Makes room for `keys` keys, keeping those indexed so far.
void reserveIndex(const PreferenceStore& store, const PreferenceSection& section,
                  std::size_t keys) {
  std::size_t cells = 16;
  while (cells < 2 * keys) {
    cells *= 2;
  }
  if (cells <= section.keyCells.size()) {
    return;
  }
  std::vector<std::uint32_t> previous(cells, 0);
  previous.swap(section.keyCells);
  section.keyCount = 0;
  for (const std::uint32_t held : previous) {
    if (held != 0) {
      indexSlot(store, section, held - 1);
    }
  }
}

std::optional<std::size_t> lookUpIndex(const PreferenceStore& store,
                                       const PreferenceSection& section, std::string_view key) {
  const std::size_t mask = section.keyCells.size() - 1;
  for (std::size_t cell = cellOf(key, mask);; cell = (cell + 1) & mask) {
    const std::uint32_t held = section.keyCells[cell];
    if (held == 0) {
      return std::nullopt;
    }
    if (namesMatch(entryAt(store, section, held - 1).text, key)) {
      return held - 1;
    }
  }
}

// Indexes every Key entry of the section; the first of duplicates wins, as
// a walk from the section's start would find it.
void buildIndex(const PreferenceStore& store, const PreferenceSection& section) {
  const std::size_t slots = slotCount(section);
  reserveIndex(store, section, slots);
  section.firstOfKey.assign(slots, false);
  for (std::size_t slot = 0; slot < slots; ++slot) {
    if (entryAt(store, section, slot).kind == EntryKind::Key) {
      section.firstOfKey[slot] = indexSlot(store, section, slot);
    }
  }
  section.indexed = true;
}

// The slot of the first Key entry matching `key` in the current section.
std::optional<std::size_t> findKey(const PreferenceStore& store, std::string_view key) {
  const PreferenceSection& section = store.sections[store.currentSection];
  if (!section.indexed) {
    buildIndex(store, section);
  }
  const std::size_t next = section.lastFound + 1;
  if (next < section.firstOfKey.size() && section.firstOfKey[next] &&
      namesMatch(entryAt(store, section, next).text, key)) {
    section.lastFound = next;
    return next;
  }
  const std::optional<std::size_t> found = lookUpIndex(store, section, key);
  if (found) {
    section.lastFound = *found;
  }
  return found;
}

// The value of `key` in the current group, when gets may see it.
std::optional<std::string_view> lookUpValue(const PreferenceStore& store, std::u16string_view key) {
  if (!isOpenForUse(store) || store.pendingGroup.has_value()) {
    return std::nullopt;
  }
  const std::optional<std::size_t> slot = findKey(store, platform::utf16ToUtf8(key));
  if (!slot) {
    return std::nullopt;
  }
  return entryAt(store, store.sections[store.currentSection], *slot).value;
}

std::string_view keep(PreferenceStore& store, std::string text) {
  return store.putTexts.emplace_back(std::move(text));
}

void putValue(PreferenceStore& store, std::u16string_view key, std::string value) {
  if (!isOpenForUse(store)) {
    return;
  }
  if (store.pendingGroup.has_value()) {
    PreferenceSection section;
    section.hasHeader = true;
    section.header.kind = EntryKind::Group;
    section.header.text = keep(store, std::move(*store.pendingGroup));
    section.firstRead = section.endRead = store.readEntries.size();
    store.sections.push_back(std::move(section));
    store.currentSection = store.sections.size() - 1;
    store.pendingGroup.reset();
  }
  std::string keyText = platform::utf16ToUtf8(key);
  PreferenceSection& section = store.sections[store.currentSection];
  if (const std::optional<std::size_t> slot = findKey(store, keyText)) {
    PreferenceEntry& entry = entryAt(store, section, *slot);
    if (entry.text != keyText) {
      entry.text = keep(store, std::move(keyText));
      section.rewritten = true;
    }
    if (entry.value != value) {
      entry.value = keep(store, std::move(value));
      section.rewritten = true;
    }
  } else {
    PreferenceEntry entry;
    entry.kind = EntryKind::Key;
    entry.text = keep(store, std::move(keyText));
    entry.value = keep(store, std::move(value));
    section.added.push_back(entry);
    reserveIndex(store, section, section.keyCount + 1);
    indexSlot(store, section, slotCount(section) - 1);
    section.firstOfKey.push_back(true);
    section.lastFound = slotCount(section) - 1;
  }
  store.changed = true;
}

// Follows the lines of one section as they are read, to tell whether they
// are all in normal form and follow one another, so that writing may copy
// their bytes whole.
struct NormalRun {
  const char* start = nullptr;
  const char* next = nullptr;
  bool broken = false;

  void add(const PreferenceEntry& entry) {
    if (broken) {
      return;
    }
    const char* lineStart = normalLineStart(entry);
    if (!entry.normalForm || (start != nullptr && lineStart != next)) {
      broken = true;
      return;
    }
    if (start == nullptr) {
      start = lineStart;
    }
    next = lineStart + entryLineSize(entry);
  }

  std::optional<std::string_view> text() const {
    if (broken) {
      return std::nullopt;
    }
    if (start == nullptr) {
      return std::string_view();
    }
    return std::string_view(start, static_cast<std::size_t>(next - start));
  }
};

void splitIntoSections(PreferenceStore& store) {
  store.sections.clear();
  store.sections.emplace_back();
  NormalRun run;
  for (std::size_t i = 0; i < store.readEntries.size(); ++i) {
    const PreferenceEntry& entry = store.readEntries[i];
    if (entry.kind == EntryKind::Group) {
      store.sections.back().endRead = i;
      store.sections.back().normalText = run.text();
      PreferenceSection section;
      section.hasHeader = true;
      section.header = entry;
      section.firstRead = i + 1;
      store.sections.push_back(std::move(section));
      run = NormalRun{};
    }
    run.add(entry);
  }
  store.sections.back().endRead = store.readEntries.size();
  store.sections.back().normalText = run.text();
}

bool readWholeFile(PreferenceStore& store) {
  const std::int64_t size = platform::fileSizeOf(store.file);
  // PTRDIFF_MAX: the largest object this process can address at all.
  if (size < 0 || static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
    return false;
  }
  store.originalSize = static_cast<std::size_t>(size);
  store.originalBytes = std::make_unique_for_overwrite<char[]>(store.originalSize);
  return platform::readExactly(store.file, store.originalBytes.get(), store.originalSize);
}

bool loadFile(PreferenceStore& store) {
  // A file too large for memory must end in `false`, not in a crash.
  try {
    if (!readWholeFile(store)) {
      return false;
    }
    PreferenceDocument document;
    parsePreferences(std::string_view(store.originalBytes.get(), store.originalSize), document);
    store.encoding = document.encoding;
    store.convertedText = std::move(document.convertedText);
    store.readEntries = std::move(document.entries);
    splitIntoSections(store);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void resetStore(PreferenceStore& store) {
  platform::closeFile(store.file);
  store = PreferenceStore{};
}

}  // namespace

bool namesMatch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

bool open(PreferenceStore& store, std::u16string_view path) {
  close(store);
  using platform::FileAccess;
  using platform::FileShare;
  store.file = platform::openExistingFile(path, FileAccess::ReadWrite, FileShare::Read);
  if (!platform::isOpen(store.file)) {
    store.readOnly = true;
    store.file = platform::openExistingFile(path, FileAccess::Read, FileShare::Read);
  }
  if (!platform::isOpen(store.file)) {
    store.file = platform::openExistingFile(path, FileAccess::Read, FileShare::ReadWrite);
  }
  if (!platform::isOpen(store.file)) {
    store.readOnly = false;
    store.heldPath = std::u16string(path);
    store.encoding = Encoding::Utf8;
    store.sections.emplace_back();
    return false;
  }
  // Taken before the read: a change between the two then shows as a
  // change, never the other way round.
  platform::FileState state;
  if (platform::fileStateOf(store.file, state)) {
    store.asRead = state;
  }
  store.openedPath = std::u16string(path);
  if (!loadFile(store)) {
    // The file exists but cannot be read whole: hold nothing, so that no
    // later close can create or overwrite it.
    resetStore(store);
    return false;
  }
  return true;
}

bool selectGroup(PreferenceStore& store, std::u16string_view name) {
  if (!isOpenForUse(store)) {
    store.pendingGroup.reset();
    return false;
  }
  if (name.empty()) {
    store.currentSection = 0;
    store.pendingGroup.reset();
    return true;
  }
  std::string wanted = platform::utf16ToUtf8(name);
  for (std::size_t i = 1; i < store.sections.size(); ++i) {
    if (namesMatch(store.sections[i].header.text, wanted)) {
      store.currentSection = i;
      store.pendingGroup.reset();
      return true;
    }
  }
  store.pendingGroup = std::move(wanted);
  return false;
}

std::u16string getText(const PreferenceStore& store, std::u16string_view key,
                       std::u16string_view defaultText) {
  const std::optional<std::string_view> found = lookUpValue(store, key);
  if (!found) {
    return std::u16string(defaultText);
  }
  std::string_view value = *found;
  while (!value.empty() && isBlank(value.front())) {
    value.remove_prefix(1);
  }
  while (!value.empty() && isBlank(value.back())) {
    value.remove_suffix(1);
  }
  return platform::utf8ToUtf16(value);
}

std::int32_t getInt(const PreferenceStore& store, std::u16string_view key,
                    std::int32_t defaultValue) {
  const std::optional<std::string_view> found = lookUpValue(store, key);
  if (!found) {
    return defaultValue;
  }
  std::string_view value = *found;
  while (!value.empty() && isCSpace(value.front())) {
    value.remove_prefix(1);
  }
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  std::int64_t magnitude = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      break;
    }
    // Past the 32-bit range the value saturates; stop growing it there.
    if (magnitude <= std::int64_t{INT32_MAX} + 1) {
      magnitude = magnitude * 10 + (c - '0');
    }
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) {
    return INT32_MAX;
  }
  if (signedValue < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<std::int32_t>(signedValue);
}

void putText(PreferenceStore& store, std::u16string_view key, std::u16string_view text) {
  putValue(store, key, platform::utf16ToUtf8(text));
}

void putInt(PreferenceStore& store, std::u16string_view key, std::int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  putValue(store, key, std::string(digits, result.ptr));
}

std::string renderPreferences(const PreferenceStore& store) {
  // Sections nobody changed, whose lines were already in normal form, are
  // copied as read: the same bytes, without building them line by line.
  const auto copiedWhole = [](const PreferenceSection& section) {
    return section.normalText.has_value() && !section.rewritten;
  };
  std::size_t total = store.encoding == Encoding::Utf8 ? 5 : 0;
  for (const PreferenceSection& section : store.sections) {
    std::size_t firstRendered = 0;
    if (copiedWhole(section)) {
      total += section.normalText->size();
      firstRendered = section.endRead - section.firstRead;
    } else if (section.hasHeader) {
      total += entryLineSize(section.header);
    }
    for (std::size_t slot = firstRendered; slot < slotCount(section); ++slot) {
      total += entryLineSize(entryAt(store, section, slot));
    }
  }
  std::string out;
  out.reserve(total);
  appendPreamble(out, store.encoding);
  for (const PreferenceSection& section : store.sections) {
    std::size_t firstRendered = 0;
    if (copiedWhole(section)) {
      out += *section.normalText;
      firstRendered = section.endRead - section.firstRead;
    } else if (section.hasHeader) {
      appendEntryLine(out, section.header);
    }
    for (std::size_t slot = firstRendered; slot < slotCount(section); ++slot) {
      appendEntryLine(out, entryAt(store, section, slot));
    }
  }
  return out;
}

CloseStatus flush(PreferenceStore& store) {
  if (!store.changed) {
    return CloseStatus::NothingToWrite;
  }
  if (store.readOnly) {
    platform::closeFile(store.file);
    return CloseStatus::ReadOnly;
  }
  if (!platform::isOpen(store.file)) {
    if (!store.heldPath) {
      return CloseStatus::NothingToWrite;
    }
    store.file = platform::createFileAlways(*store.heldPath);
    if (!platform::isOpen(store.file)) {
      return CloseStatus::WriteFailed;
    }
  }
  std::string output;
  try {
    output = renderPreferences(store);
  } catch (const std::bad_alloc&) {
    return CloseStatus::WriteFailed;
  }
  const std::string_view before =
      store.writtenBytes ? std::string_view(*store.writtenBytes)
                         : std::string_view(store.originalBytes.get(), store.originalSize);
  // Another program may have saved the file since it was read (natively
  // nothing stops it, nor under Wine): writing now would throw its change
  // away, or update a file the path no longer names.
  if (store.asRead && !platform::pathStillNames(store.openedPath, store.file, *store.asRead)) {
    return CloseStatus::ChangedOnDisk;
  }
  const CloseStatus status = guardedWrite(store.file, before, output);
  // Our own writes change the time; the file is then what `before` (or the
  // new bytes) says. Not so after a restore that failed: what it holds is
  // unknown, and no later flush may build on it.
  platform::FileState state;
  if (store.asRead && status != CloseStatus::NoSpace && status != CloseStatus::RestoreFailed &&
      platform::fileStateOf(store.file, state)) {
    store.asRead = state;
  }
  if (status != CloseStatus::Written) {
    return status;
  }
  store.writtenBytes = std::move(output);
  store.changed = false;
  store.readOnly = false;
  return CloseStatus::Written;
}

CloseStatus close(PreferenceStore& store) {
  const CloseStatus status = flush(store);
  resetStore(store);
  return status;
}

void closeWithoutWriting(PreferenceStore& store) {
  resetStore(store);
}

bool isReadOnly(const PreferenceStore& store) {
  return store.readOnly;
}

}  // namespace prefs
