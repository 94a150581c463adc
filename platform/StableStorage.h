// Data on stable storage before anyone is told it is there. A file's data
// and a folder's names sit in the host's cache until they are synced; a
// power cut before that can leave a renamed file empty or the old name back.
// Both return false when the host could not sync (errno says why).
#pragma once

#include <string>

// The file's data and size (Windows path).
bool SyncFile(const std::string& fileName);
// The folder's entries: names created, renamed or removed in it survive.
bool SyncFolder(const std::string& dir);
