/*
 * Ties entry unlocking to the archive: OnNeedPassword supplies further passwords, and whichever
 * one attempt accepts is stored back as the archive's password.
 */
#include "zip/EntryPasswords.h"

TZpPasswordRequest ZpPasswordRequestOf(TZpZipArchive& archive)
{
    return [&archive](std::string& password) {
        if (!archive.OnNeedPassword)
            return false;
        // Cleared first, so a hook that leaves it untouched counts as giving no password.
        password.clear();
        archive.OnNeedPassword(password);
        return !password.empty();
    };
}

void ZpUnlockEntry(TZpZipArchive& archive, const std::function<bool(const std::string&)>& attempt)
{
    archive.Password = ZpTryPasswords(archive.Password, archive.PasswordRetries, ZpPasswordRequestOf(archive), attempt);
}
