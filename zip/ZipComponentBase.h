// Opening an archive by file name: the type rules and the ZIP settings the
// zipper and the extractor share.
#pragma once

#include <string>

#include "zip/ComponentBase.h"
#include "zip/ZipArchive.h"

enum TZpArchiveType { atUnknown, atZip, atZipExe, atTar, atGzip, atTarGzip, atCab };

// The type of a named file: by content for an existing, non-empty file (the
// extension picks the check), by extension alone otherwise.
TZpArchiveType ZpArchiveTypeOf(const std::string& fileName);

class TZpCustomZipBrowser : public TZpBaseBrowser {
public:
    TZpZipArchive* ZipArchive() const { return static_cast<TZpZipArchive*>(archive_.get()); }

    std::string Password() const { return password_; }
    void SetPassword(const std::string& value);
    TZpEncryption Encryption() const { return encryption_; }
    void SetEncryption(TZpEncryption value);

protected:
    void Attach(TZpArchive& archive) override;
    void HandOverDiskRequests(TZpArchive& archive) override;
    // The blank-disk request of a component that writes (none here).
    virtual TZpRequestDiskEvent BlankDiskRequest() const { return {}; }

    std::string password_;
    TZpEncryption encryption_ = enTraditional;
};
