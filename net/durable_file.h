#pragma once
// A small file replaced whole so that a crash at any moment leaves either
// the old text or the new one: the text goes into a temporary file beside
// it, which reaches the disk before it is renamed over the old file, and the
// directory entry is forced after the rename.
#include <string>
#include <string_view>

// True when the new text is on the disk; false leaves the old file in place.
bool ReplaceFileDurably(const std::string& path, std::string_view text);
