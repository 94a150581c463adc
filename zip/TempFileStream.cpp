#include "zip/TempFileStream.h"

#include "zip/ZipFileSystem.h"
#include "zip/deflate/Errors.h"

TZpTempFileStream::TZpTempFileStream(const std::string& folder, const std::string& prefix)
{
    const std::string where = folder.empty() ? ZpTempFolder() : folder;
    {
        TSignalHold hold;
        fileName_ = ZpCreateUniqueTempFile(where, prefix);
        if (!fileName_.empty())
            watch_.Watch(ZpHostPath(fileName_));
    }
    if (fileName_.empty())
        throw EZpException("Cannot create a temporary file in " + where, zmcBadStream);
    try {
        file_ = ZpOpenFile(fileName_, fmOpenReadWrite, fsShareExclusive);
    } catch (...) {
        ZpDeleteFile(fileName_);
        throw;
    }
}

TZpTempFileStream::~TZpTempFileStream()
{
    file_.reset();
    if (!fileName_.empty())
        ZpDeleteFile(fileName_);
}

void TZpTempFileStream::Close() { file_.reset(); }

bool TZpTempFileStream::MoveTo(const std::string& target)
{
    Close();
    if (!ZpReplaceFile(fileName_, target))
        return false;
    watch_.Release();
    fileName_.clear();
    return true;
}
