/*
 * Implements the staged-file stream. The public constructor makes a uniquely named file in a
 * folder; NewTarget instead makes the target itself when nothing of that name exists, and For
 * tries NewTarget first and falls back to the constructor. Each registers the file's host path
 * with watch_. MoveTo closes the file, then either keeps it in place (it already is the target) or
 * replaces the target with it, and only on success releases the watch and forgets the name; the
 * destructor deletes any file whose name is still held.
 */
#include "zip/TempFileStream.h"

#include "zip/ZipFileSystem.h"
#include "zip/deflate/Errors.h"

TZpTempFileStream::TZpTempFileStream(const std::string& folder, const std::string& prefix)
{
    const std::string where = folder.empty() ? ZpTempFolder() : folder;
    // Creation and registration with watch_ happen inside one TSignalHold scope.
    TSignalHold hold;
    file_ = ZpCreateTempFileStream(where, prefix, fileName_);
    if (!file_)
        throw EZpException("Cannot create a temporary file in " + where, zmcBadStream);
    watch_.Watch(file_->HostPath());
}

TZpTempFileStream::~TZpTempFileStream()
{
    // The file is closed before it is deleted.
    file_.reset();
    // A file finished read-only whose move failed must go all the same.
    if (!fileName_.empty() && !ZpDeleteFile(fileName_) && ZpFileSetAttr(fileName_, faArchive))
        ZpDeleteFile(fileName_);
}

void TZpTempFileStream::Close() { file_.reset(); }

bool TZpTempFileStream::MoveTo(const std::string& target, uint32_t dosDateTime, uint32_t attributes)
{
    // Date, time and attributes are set on the still-open file before MoveTo closes it.
    if (file_)
        ZpFinishStagedFile(*file_, dosDateTime, attributes);
    return MoveTo(target);
}

std::unique_ptr<TZpTempFileStream> TZpTempFileStream::NewTarget(const std::string& target)
{
    // Most targets are new: written in place they cost one directory entry
    // instead of two and no rename.
    std::unique_ptr<TZpTempFileStream> own(new TZpTempFileStream());
    TSignalHold hold;
    own->file_ = ZpCreateNewPrivateFile(target);
    if (!own->file_)
        return nullptr;
    own->fileName_ = target;
    own->watch_.Watch(own->file_->HostPath());
    return own;
}

std::unique_ptr<TZpTempFileStream> TZpTempFileStream::For(const std::string& target, const std::string& folder,
                                                          const std::string& prefix)
{
    if (auto own = NewTarget(target))
        return own;
    return std::make_unique<TZpTempFileStream>(folder, prefix);
}

bool TZpTempFileStream::MoveTo(const std::string& target)
{
    // A file made by NewTarget is already the target: it is only closed, released and forgotten,
    // so the destructor keeps it.
    if (target == fileName_) {
        Close();
        watch_.Release();
        fileName_.clear();
        return true;
    }
    Close();
    // On failure fileName_ and the watch remain, so the destructor still deletes the staged file.
    if (!ZpReplaceFile(fileName_, target))
        return false;
    watch_.Release();
    fileName_.clear();
    return true;
}
