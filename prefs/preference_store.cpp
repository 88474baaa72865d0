#include "prefs/preference_store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "platform/out_of_memory.h"
#include "platform/text.h"
#include "prefs/rewrite.h"
#include "prefs/value_text.h"

namespace prefs {
namespace {

// Lets go of the file and of everything held, writing nothing: the one
// way a store is closed without a write, failed opens included. This also
// runs once memory ran out, so it asks for none: a fresh store to assign
// would (a deque allocates as it is made), hence each member is emptied
// instead.
void resetStore(PreferenceStore& store) noexcept {
  platform::releaseHeldFile(store.file);
  store.open = StoreOpen::Closed;
  store.changed = false;
  store.encoding = Encoding::None;
  store.plan.reset();
  store.current = std::size_t{0};
  store.putTexts.clear();
  store.sections.clear();
  store.text = {};
  std::vector<char>().swap(store.convertedText);
  store.readBytes.reset();
  store.readSize = 0;
}

// What every procedure does when memory runs out on its way: nothing it
// had done can be trusted, so nothing is kept to be written.
void giveUpForMemory(PreferenceStore& store) noexcept {
  resetStore(store);
  store.open = StoreOpen::OutOfMemory;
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
    switch (
        platform::readWholeFile(store.file, store.readBytes, store.readSize, outcome.fileSize)) {
      case platform::WholeRead::Read:
        break;
      case platform::WholeRead::Failed:
        outcome.result = OpenResult::CannotRead;
        return outcome;
      case platform::WholeRead::TooLarge:
        outcome.result = OpenResult::TooLarge;
        return outcome;
      case platform::WholeRead::Held:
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

// Closed, also for lack of memory: nothing to get, put or write.
bool isClosed(const PreferenceStore& store) {
  return store.open == StoreOpen::Closed || store.open == StoreOpen::OutOfMemory;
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
  return writeChangedFrom(store.file, bytesRead(store), plan.output.pieces, plan.blocks);
}

CloseStatus writeBack(PreferenceStore& store) {
  if (store.open == StoreOpen::OutOfMemory) {
    return CloseStatus::WriteFailed;
  }
  if (!store.changed || isClosed(store)) {
    return CloseStatus::Written;
  }
  if (!isReadWrite(store)) {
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
  resetStore(store);
  platform::FileResult opened;
  // The path kept in the held file is the one allocation of the open.
  if (platform::outOfMemoryIn([&] { opened = platform::openHeldFile(store.file, path, notice); })) {
    resetStore(store);
    return {OpenResult::TooLarge, -1, {}};
  }
  if (!platform::isOpen(store.file.handle)) {
    resetStore(store);
    return {opened.status == platform::FileStatus::Held ? OpenResult::Busy : OpenResult::CannotOpen,
            -1, opened};
  }
  store.open = StoreOpen::File;
  OpenOutcome outcome = loadFile(store);
  if (outcome.result != OpenResult::Opened) {
    // The file exists but cannot be read whole: hold nothing, so that no
    // later close can create or overwrite it.
    resetStore(store);
  }
  outcome.notWritable = opened;
  return outcome;
}

bool openBuffer(PreferenceStore& store, platform::ReadBuffer bytes, std::size_t size) {
  resetStore(store);
  store.open = StoreOpen::Bytes;
  store.readSize = size;
  store.readBytes = std::move(bytes);
  if (platform::outOfMemoryIn([&] { takeInBytesRead(store); })) {
    resetStore(store);
    return false;
  }
  return true;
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
  bool found = false;
  // A group parsed only in part would hide its keys from gets, and puts
  // would add a second group of that name: without the memory, nothing
  // is kept.
  if (platform::outOfMemoryIn([&] {
        std::string wanted = platform::utf16ToUtf8(name);
        for (std::size_t i = 1; i < store.sections.size(); ++i) {
          if (namesMatch(*store.sections[i].name, wanted)) {
            ensureParsed(store, i);
            store.current = i;
            found = true;
            return;
          }
        }
        store.current = PendingGroup{std::move(wanted)};
      })) {
    giveUpForMemory(store);
    return false;
  }
  return found;
}

std::u16string getText(PreferenceStore& store, std::u16string_view key,
                       std::u16string_view defaultText) {
  std::u16string text;
  if (platform::outOfMemoryIn([&] {
        const std::optional<std::string_view> found = lookUpValue(store, key);
        text = found ? platform::utf8ToUtf16(trimmedValue(*found)) : std::u16string(defaultText);
      })) {
    giveUpForMemory(store);
  }
  return text;
}

std::int32_t getInt(PreferenceStore& store, std::u16string_view key, std::int32_t defaultValue) {
  std::optional<std::string_view> found;
  if (platform::outOfMemoryIn([&] { found = lookUpValue(store, key); })) {
    giveUpForMemory(store);
  }
  return found ? numberInValue(*found) : defaultValue;
}

void putText(PreferenceStore& store, std::u16string_view key, std::u16string_view text) {
  if (platform::outOfMemoryIn([&] { putValue(store, key, utf8Of(text)); })) {
    giveUpForMemory(store);
  }
}

void putInt(PreferenceStore& store, std::u16string_view key, std::int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  if (platform::outOfMemoryIn([&] { putValue(store, key, std::string(digits, result.ptr)); })) {
    giveUpForMemory(store);
  }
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
  return store.open == StoreOpen::Bytes ||
         (store.open == StoreOpen::File && store.file.access == platform::FileAccess::Read);
}

bool isReadWrite(const PreferenceStore& store) {
  return store.open == StoreOpen::File && store.file.access == platform::FileAccess::ReadWrite;
}

platform::FileHandle openFileHandle(const PreferenceStore& store) {
  return store.file.handle;
}

bool ranOutOfMemory(const PreferenceStore& store) {
  return store.open == StoreOpen::OutOfMemory;
}

const PlannedWrite* planWrite(PreferenceStore& store) {
  if (isClosed(store)) {
    return nullptr;
  }
  // On 32 bits the lines written can also outgrow what a string can hold.
  if (store.plan == nullptr && platform::outOfMemoryIn([&] {
        auto plan = std::make_unique<PlannedWrite>();
        writeSections(store.encoding, store.text, store.sections, plan->output);
        plan->firstChange = firstDifference(bytesRead(store), plan->output.pieces);
        if (plan->firstChange) {
          plan->blocks = changedBlocks(bytesRead(store), plan->output.pieces, *plan->firstChange);
        }
        store.plan = std::move(plan);
      })) {
    // The bytes to write are unknown: a close must not try.
    giveUpForMemory(store);
  }
  return store.plan.get();
}

bool wouldRewrite(PreferenceStore& store) {
  if (!store.changed || isClosed(store)) {
    return false;
  }
  const PlannedWrite* plan = planWrite(store);
  return plan != nullptr && plan->firstChange.has_value();
}

std::span<const std::string_view> plannedBytes(const PreferenceStore& store) {
  if (store.plan == nullptr) {
    return {};
  }
  return store.plan->output.pieces;
}

}  // namespace prefs
