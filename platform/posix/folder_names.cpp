// The folder's names over opendir and readdir, as bytes.
#include <dirent.h>

#include <string>

#include "platform/folder_names.h"
#include "platform/native_path.h"

namespace platform {

// Collects the leaves in `path`'s folder that start with `leafPrefix`, unsorted; an unopenable
// folder gives an empty list, just as no match does.
std::vector<std::u16string> namesBeside(std::u16string_view path, std::u16string_view leafPrefix) {
  std::vector<std::u16string> names;
  const std::string name = nativePathBytes(path);
  const std::string prefix = nativePathBytes(leafPrefix);
  // An empty prefix would match every entry, "." and ".." included.
  if (name.empty() || prefix.empty()) {
    return names;
  }
  const std::size_t slash = name.rfind('/');
  // "a/b" gives "a", "b" gives "."; "/b" needs its own case, as substr would leave nothing.
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : name.substr(0, slash);
  DIR* const listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    // Views readdir's own storage, which the next call may overwrite.
    const std::string_view leaf = entry->d_name;
    if (leaf.starts_with(prefix)) {
      names.push_back(pathFromNativeBytes(leaf));
    }
  }
  ::closedir(listing);
  return names;
}

}  // namespace platform
