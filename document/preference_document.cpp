/*
 * Reads a preference file's bytes into sections, finds and changes values in one current group,
 * and hands the result to the section writer. readDocument comes first, since without sections
 * gets give their defaults and puts do nothing. selectGroup then sets document.current, which
 * lookUpEntry and putValue both go by: an index there names a section already parsed, a pending
 * name becomes a section at the first put. Changed texts are kept in putTexts, where the entries
 * view them.
 */
#include "document/preference_document.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>

#include "document/name_match.h"
#include "document/value_text.h"
#include "platform/text.h"

namespace document {
namespace {

// Sections are parsed when they become the current group, so that gets
// find the index already there.
void ensureParsed(Document& document, std::size_t index) {
  Section& section = document.sections[index];
  // A group selected again keeps its entries; parsing it anew from the text would lose the puts
  // made to it.
  if (section.parsed == nullptr) {
    section.parsed = std::make_unique<ParsedSection>(parseSection(document.text, section));
  }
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

// The entry of `key` in the current group, when gets may see it.
const PreferenceEntry* lookUpEntry(const Document& document, std::u16string_view key) {
  const std::size_t* index = std::get_if<std::size_t>(&document.current);
  if (document.sections.empty() || index == nullptr) {
    return nullptr;
  }
  const ParsedSection& parsed = *document.sections[*index].parsed;
  const std::optional<std::size_t> slot = findKey(parsed.keys, parsed.entries, utf8Of(key));
  return slot ? &parsed.entries[*slot].entry : nullptr;
}

// The value of `key` in the current group, when gets may see it.
std::optional<std::string_view> lookUpValue(const Document& document, std::u16string_view key) {
  const PreferenceEntry* entry = lookUpEntry(document, key);
  return entry != nullptr ? std::optional<std::string_view>(entry->value) : std::nullopt;
}

std::string_view keep(Document& document, std::string text) {
  // A short string may hold its characters inside the string object itself, so the view lasts only
  // because the element stays in place.
  return document.putTexts.emplace_back(std::move(text));
}

// Gives the pending group its header at the end of the file and makes it
// the current group.
void appendPendingGroup(Document& document, PendingGroup& pending) {
  Section& section = document.sections.emplace_back();
  // `pending` lives inside document.current, so its name is moved out before the assignment below
  // destroys it.
  section.name = keep(document, std::move(pending.name));
  // An empty range at the end of the text: with no header line read, the writer makes the header
  // from the name.
  section.bytes = {document.text.size(), document.text.size()};
  section.parsed = std::make_unique<ParsedSection>();
  document.current = document.sections.size() - 1;
}

void putValue(Document& document, std::u16string_view key, std::string value) {
  if (document.sections.empty()) {
    return;
  }
  if (PendingGroup* pending = std::get_if<PendingGroup>(&document.current)) {
    appendPendingGroup(document, *pending);
  }
  ParsedSection& parsed = *document.sections[std::get<std::size_t>(document.current)].parsed;
  std::string keyText = utf8Of(key);
  if (const std::optional<std::size_t> slot =
          findKeyNear(parsed.keys, parsed.entries, keyText, parsed.lastPut + 1)) {
    parsed.lastPut = *slot;
    SectionEntry& found = parsed.entries[*slot];
    if (found.entry.text != keyText) {
      found.entry.text = keep(document, std::move(keyText));
      // An empty range makes the writer build the line from the entry. Putting `Color` over a read
      // `color` does this even when the value is the same.
      found.line = {};
    }
    if (found.entry.value != value) {
      found.entry.value = keep(document, std::move(value));
      found.line = {};
    }
  } else {
    SectionEntry& added = parsed.entries.emplace_back();
    added.entry.kind = EntryKind::Key;
    added.entry.text = keep(document, std::move(keyText));
    added.entry.value = keep(document, std::move(value));
    parsed.lastPut = parsed.entries.size() - 1;
    addKey(parsed.keys, parsed.entries, parsed.lastPut);
  }
  ++document.puts;
}

}  // namespace

void readDocument(Document& document, std::string_view bytes) {
  const DecodedText decoded = decodeContent(bytes, document.convertedText);
  document.encoding = decoded.encoding;
  document.text = decoded.text;
  document.sections = splitIntoSections(document.text);
  ensureParsed(document, 0);
}

bool selectGroup(Document& document, std::u16string_view name) {
  document.current = std::size_t{0};
  if (document.sections.empty()) {
    return false;
  }
  if (name.empty()) {
    return true;
  }
  std::string wanted = platform::utf16ToUtf8(name);
  // Starts at 1 because section 0 has no name to dereference. Where two headers carry the same
  // name, the first one wins.
  for (std::size_t i = 1; i < document.sections.size(); ++i) {
    if (namesMatch(*document.sections[i].name, wanted)) {
      ensureParsed(document, i);
      document.current = i;
      return true;
    }
  }
  // Only the name is kept here, so a group that is selected but never put into adds no header to
  // the output.
  document.current = PendingGroup{std::move(wanted)};
  return false;
}

std::u16string getText(Document& document, std::u16string_view key,
                       std::u16string_view defaultText) {
  const std::optional<std::string_view> found = lookUpValue(document, key);
  return found ? platform::utf8ToUtf16(trimmedValue(*found)) : std::u16string(defaultText);
}

std::int32_t getInt(Document& document, std::u16string_view key, std::int32_t defaultValue) {
  const std::optional<std::string_view> found = lookUpValue(document, key);
  return found ? numberInValue(*found) : defaultValue;
}

std::optional<std::size_t> lineOfKey(const Document& document, std::u16string_view key) {
  const PreferenceEntry* entry = lookUpEntry(document, key);
  // An entry read views the text at its key, whether or not its line kept
  // its range (only a line in normal form does); a put's key lies elsewhere.
  const char* const text = document.text.data();
  // The built-in < is unspecified for pointers into different buffers, while std::less orders
  // them. A put that changed a read key's letter case moved its text to putTexts, so that key
  // gives no line either.
  if (entry == nullptr || std::less<>()(entry->text.data(), text) ||
      std::less<>()(text + document.text.size(), entry->text.data())) {
    return std::nullopt;
  }
  return lineNumberAt(document.text, static_cast<std::size_t>(entry->text.data() - text));
}

void putText(Document& document, std::u16string_view key, std::u16string_view text) {
  putValue(document, key, utf8Of(text));
}

void putInt(Document& document, std::u16string_view key, std::int32_t value) {
  char digits[16];
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  // to_chars writes no terminating null, hence the length taken from result.ptr.
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  putValue(document, key, std::string(digits, result.ptr));
}

void renderDocument(const Document& document, WrittenSections& out) {
  // The pieces view document.text, which may lie in convertedText, so the document must outlive
  // them.
  writeSections(document.encoding, document.text, document.sections, out);
}

}  // namespace document
