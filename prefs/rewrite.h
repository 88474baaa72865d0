// Makes a file that holds some bytes hold others, touching as little as it
// can: it writes from the first byte that differs, cuts the file to the new
// size and flushes it to the device; when any of that fails it puts the old
// bytes back from the same place. Bytes equal all through: nothing at all
// is done, so the file's modification time stays.
#pragma once

#include <span>
#include <string_view>

#include "platform/file_io.h"
#include "prefs/close_status.h"

namespace prefs {

// `file` holds `before` and is to hold `after`. Written, WriteFailed or
// RestoreFailed.
CloseStatus writeChanged(platform::FileHandle file, std::string_view before,
                         std::string_view after);

// The same, with `after` given as pieces laid end to end. A piece that is
// a view of `before` at its own offset is known to be equal without
// comparing it, so a writer that copies the unchanged start of the file
// from the bytes it read gives that prefix implicitly.
CloseStatus writeChanged(platform::FileHandle file, std::string_view before,
                         std::span<const std::string_view> after);

// Whether `after`, laid end to end, is byte for byte `before`.
bool sameBytes(std::string_view before, std::span<const std::string_view> after);

}  // namespace prefs
