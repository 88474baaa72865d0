#include "prefs/preference_store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "platform/text.h"
#include "prefs/rewrite.h"
#include "prefs/value_text.h"

namespace prefs {
namespace {

void resetStore(PreferenceStore& store) {
  platform::closeFile(store.file);
  store = PreferenceStore{};
}

// Sections are parsed when they become the current group, so that gets
// find the index already there.
void ensureParsed(PreferenceStore& store, std::size_t index) {
  Section& section = store.sections[index];
  if (section.parsed == nullptr) {
    section.parsed = std::make_unique<ParsedSection>(parseSection(store.text, section));
  }
}

}  // namespace

std::string_view bytesRead(const PreferenceStore& store) {
  return std::string_view(store.readBytes.get(), store.readSize);
}

namespace {

// Splits the bytes read into sections and parses the part before the first
// header.
void takeInBytesRead(PreferenceStore& store) {
  const DecodedText decoded = decodeContent(bytesRead(store), store.convertedText);
  store.encoding = decoded.encoding;
  store.text = decoded.text;
  store.sections = splitIntoSections(store.text);
  ensureParsed(store, 0);
}

// Reads, decodes and splits the file; a file too large for memory (or for
// the address space) ends in TooLarge with its size, not in a crash.
OpenOutcome loadFile(PreferenceStore& store) {
  OpenOutcome outcome;
  try {
    switch (platform::readWholeFile(store.file, store.readBytes, store.readSize, outcome.fileSize,
                                    store.waitNotice)) {
      case platform::WholeRead::Read:
        break;
      case platform::WholeRead::Failed:
        outcome.result = OpenResult::CannotRead;
        return outcome;
      case platform::WholeRead::TooLarge:
        outcome.result = OpenResult::TooLarge;
        return outcome;
      case platform::WholeRead::Busy:
        outcome.result = OpenResult::Busy;
        return outcome;
    }
    takeInBytesRead(store);
  } catch (const std::bad_alloc&) {
    outcome.result = OpenResult::TooLarge;
  } catch (const std::length_error&) {
    // A container asked to grow past what it can ever hold (on 32 bits
    // before memory runs out): too large all the same.
    outcome.result = OpenResult::TooLarge;
  }
  return outcome;
}

bool isAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// The UTF-8 form of a key or value; ASCII, the common case, without the
// general conversion.
std::string utf8Of(std::u16string_view text) {
  if (!isAscii(text)) {
    return platform::utf16ToUtf8(text);
  }
  std::string out(text.size(), '\0');
  std::transform(text.begin(), text.end(), out.begin(),
                 [](char16_t c) { return static_cast<char>(c); });
  return out;
}

bool isClosed(const PreferenceStore& store) {
  return std::holds_alternative<StoreClosed>(store.state);
}

// The current section's entries, when gets may see them.
const ParsedSection* currentEntries(const PreferenceStore& store) {
  const std::size_t* index = std::get_if<std::size_t>(&store.current);
  if (isClosed(store) || index == nullptr) {
    return nullptr;
  }
  return store.sections[*index].parsed.get();
}

// The value of `key` in the current group, when gets may see it.
std::optional<std::string_view> lookUpValue(const PreferenceStore& store, std::u16string_view key) {
  const ParsedSection* parsed = currentEntries(store);
  if (parsed == nullptr) {
    return std::nullopt;
  }
  const std::string keyText = utf8Of(key);
  const std::optional<std::size_t> slot = findKey(parsed->keys, parsed->entries, keyText);
  if (!slot) {
    return std::nullopt;
  }
  return parsed->entries[*slot].entry.value;
}

std::string_view keep(PreferenceStore& store, std::string text) {
  return store.putTexts.emplace_back(std::move(text));
}

// Gives the pending group its header at the end of the file and makes it
// the current group.
void appendPendingGroup(PreferenceStore& store, PendingGroup& pending) {
  Section& section = store.sections.emplace_back();
  section.name = keep(store, std::move(pending.name));
  section.bytes = {store.text.size(), store.text.size()};
  section.parsed = std::make_unique<ParsedSection>();
  store.current = store.sections.size() - 1;
}

void putValue(PreferenceStore& store, std::u16string_view key, std::string value) {
  if (isClosed(store)) {
    return;
  }
  store.plan.reset();
  if (PendingGroup* pending = std::get_if<PendingGroup>(&store.current)) {
    appendPendingGroup(store, *pending);
  }
  ParsedSection& parsed = *store.sections[std::get<std::size_t>(store.current)].parsed;
  std::string keyText = utf8Of(key);
  if (const std::optional<std::size_t> slot =
          findKeyNear(parsed.keys, parsed.entries, keyText, parsed.lastPut + 1)) {
    parsed.lastPut = *slot;
    SectionEntry& found = parsed.entries[*slot];
    if (found.entry.text != keyText) {
      found.entry.text = keep(store, std::move(keyText));
      found.line = {};
    }
    if (found.entry.value != value) {
      found.entry.value = keep(store, std::move(value));
      found.line = {};
    }
  } else {
    SectionEntry& added = parsed.entries.emplace_back();
    added.entry.kind = EntryKind::Key;
    added.entry.text = keep(store, std::move(keyText));
    added.entry.value = keep(store, std::move(value));
    parsed.lastPut = parsed.entries.size() - 1;
    addKey(parsed.keys, parsed.entries, parsed.lastPut);
  }
  store.changed = true;
}

// Makes the file hold the planned bytes.
CloseStatus writePlanned(PreferenceStore& store, const PlannedWrite& plan) {
  if (!plan.firstChange) {
    return CloseStatus::Written;
  }
  // Natively another program may save the file while we hold it (under
  // Wine, a native one): the rewrite checks the path against the file as
  // read once it holds the rewrite lock, and again after the flush.
  const OpenReadWrite& opened = std::get<OpenReadWrite>(store.state);
  const RewriteGuard guard{opened.path, opened.asRead, store.waitNotice};
  return writeChangedFrom(store.file, bytesRead(store), plan.output.pieces, plan.blocks, guard);
}

CloseStatus writeBack(PreferenceStore& store) {
  if (!store.changed || isClosed(store)) {
    return CloseStatus::Written;
  }
  if (std::holds_alternative<OpenReadOnly>(store.state)) {
    return CloseStatus::WriteFailed;
  }
  const PlannedWrite* plan = planWrite(store);
  if (plan == nullptr) {
    return CloseStatus::WriteFailed;
  }
  try {
    return writePlanned(store, *plan);
  } catch (const std::bad_alloc&) {
    return CloseStatus::WriteFailed;
  }
}

}  // namespace

OpenOutcome openFile(PreferenceStore& store, std::u16string_view path,
                     platform::WaitNotice notice) {
  close(store);
  store.waitNotice = notice;
  switch (platform::openPreferenceFile(path, store.file, notice)) {
    case platform::OpenedAs::ReadWrite: {
      // Taken before the read: a change between the two then shows as a
      // change, never the other way round. A file whose state the system
      // cannot give could never be checked before writing: it is not read.
      platform::FileState state;
      if (!platform::fileStateOf(store.file, state)) {
        resetStore(store);
        return {OpenResult::CannotRead};
      }
      store.state = OpenReadWrite{std::u16string(path), state};
      break;
    }
    case platform::OpenedAs::ReadOnly:
      store.state = OpenReadOnly{};
      break;
    case platform::OpenedAs::Held:
      resetStore(store);
      return {OpenResult::Busy};
    case platform::OpenedAs::Failed:
      resetStore(store);
      return {OpenResult::CannotOpen};
  }
  const OpenOutcome outcome = loadFile(store);
  if (outcome.result != OpenResult::Opened) {
    // The file exists but cannot be read whole: hold nothing, so that no
    // later close can create or overwrite it.
    resetStore(store);
  }
  return outcome;
}

bool openBuffer(PreferenceStore& store, platform::ReadBuffer bytes, std::size_t size) {
  close(store);
  store.state = OpenReadOnly{};
  try {
    store.readSize = size;
    store.readBytes = std::move(bytes);
    takeInBytesRead(store);
    return true;
  } catch (const std::bad_alloc&) {
    resetStore(store);
    return false;
  }
}

bool selectGroup(PreferenceStore& store, std::u16string_view name) {
  if (isClosed(store)) {
    store.current = std::size_t{0};
    return false;
  }
  if (name.empty()) {
    store.current = std::size_t{0};
    return true;
  }
  std::string wanted = platform::utf16ToUtf8(name);
  for (std::size_t i = 1; i < store.sections.size(); ++i) {
    if (namesMatch(*store.sections[i].name, wanted)) {
      try {
        ensureParsed(store, i);
      } catch (const std::bad_alloc&) {
        // Gets could not see the group, and puts would add a second one.
        resetStore(store);
        return false;
      }
      store.current = i;
      return true;
    }
  }
  store.current = PendingGroup{std::move(wanted)};
  return false;
}

std::u16string getText(const PreferenceStore& store, std::u16string_view key,
                       std::u16string_view defaultText) {
  const std::optional<std::string_view> found = lookUpValue(store, key);
  if (!found) {
    return std::u16string(defaultText);
  }
  return platform::utf8ToUtf16(trimmedValue(*found));
}

std::int32_t getInt(const PreferenceStore& store, std::u16string_view key,
                    std::int32_t defaultValue) {
  const std::optional<std::string_view> found = lookUpValue(store, key);
  return found ? numberInValue(*found) : defaultValue;
}

void putText(PreferenceStore& store, std::u16string_view key, std::u16string_view text) {
  putValue(store, key, utf8Of(text));
}

void putInt(PreferenceStore& store, std::u16string_view key, std::int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  putValue(store, key, std::string(digits, result.ptr));
}

CloseStatus close(PreferenceStore& store) {
  const CloseStatus status = writeBack(store);
  resetStore(store);
  return status;
}

void closeWithoutWriting(PreferenceStore& store) {
  resetStore(store);
}

bool isReadOnly(const PreferenceStore& store) {
  return std::holds_alternative<OpenReadOnly>(store.state);
}

const PlannedWrite* planWrite(PreferenceStore& store) {
  if (isClosed(store)) {
    return nullptr;
  }
  if (store.plan == nullptr) {
    try {
      auto plan = std::make_unique<PlannedWrite>();
      writeSections(store.encoding, store.text, store.sections, plan->output);
      plan->firstChange = firstDifference(bytesRead(store), plan->output.pieces);
      if (plan->firstChange) {
        plan->blocks = changedBlocks(bytesRead(store), plan->output.pieces, *plan->firstChange);
      }
      store.plan = std::move(plan);
    } catch (const std::bad_alloc&) {
      return nullptr;
    } catch (const std::length_error&) {
      // On 32 bits the lines written can outgrow what a string can hold.
      return nullptr;
    }
  }
  return store.plan.get();
}

bool wouldRewrite(PreferenceStore& store) {
  if (!store.changed || isClosed(store)) {
    return false;
  }
  const PlannedWrite* plan = planWrite(store);
  // Unknown when memory ran out; a close would try to write.
  return plan == nullptr || plan->firstChange.has_value();
}

}  // namespace prefs
