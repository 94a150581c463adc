// Passwords of encrypted entries on the archive side: the archive's
// password first, then the ones its password request gives, up to
// PasswordRetries attempts.
#pragma once

#include <functional>
#include <string>

#include "zip/ZipArchive.h"
#include "zip/deflate/PasswordRetry.h"

// The archive's password request: asks OnNeedPassword; true with a new,
// non-empty password.
TZpPasswordRequest ZpPasswordRequestOf(TZpZipArchive& archive);

// Runs attempt with the archive's password and then the requested ones
// until it accepts one, which becomes the archive's password (the next
// entry is tried with it first). Raises EZpZipInvalidPassword.
void ZpUnlockEntry(TZpZipArchive& archive, const std::function<bool(const std::string&)>& attempt);
