/*
 * Holds at most one archive, opened for reading, and hands extract and test calls to it.
 * SetFileName checks the new file, closes the old archive, then opens and loads the new one.
 * Attach copies the component's options, retry count, events and per-entry helpers into that
 * archive. Settings changed later reach an archive that is already open.
 */
#include "zip/Extractor.h"

#include "zip/deflate/Errors.h"
#include "zip/EntryExtract.h"
#include "zip/ZipFileSystem.h"

TZpCustomUnZipper::TZpCustomUnZipper()
{
    // Runs when the retry count changes and copies the new value into the open archive; with no
    // archive open, Attach copies it at the next open.
    PasswordRetries.SetHandOver([this] {
        if (ZipArchive())
            ZipArchive()->PasswordRetries = PasswordRetries.Value();
    });
}
TZpCustomUnZipper::~TZpCustomUnZipper() = default;

void TZpCustomUnZipper::SetFileName(const std::string& name)
{
    // The new file is checked before the old archive is closed, so a missing or empty file leaves
    // the current archive open.
    if (!name.empty()) {
        if (!ZpFileExists(name))
            throw EZpFileNotFound();
        if (ZpFileSizeOf(name) <= 0)
            throw EZpBadStream();
    }
    if (archive_) {
        // The archive is released and the name cleared before Commit, so the component holds no
        // archive even when Commit throws.
        std::unique_ptr<TZpArchive> old = std::move(archive_);
        fileName_.clear();
        try {
            old->Commit();
        } catch (const std::exception&) {
            // Closing an archive that was only read must not fail.
        }
    }
    if (!name.empty()) {
        const TZpArchiveType type = ZpArchiveTypeOf(name);
        if (type != atZip && type != atZipExe)
            throw EZpUnhandledType();
        auto archive = std::make_unique<TZpZipArchive>(name, omOpenRead);
        // Attach comes before Load, so events and options are in place while the directory is
        // read; archive_ is set only after Load succeeds.
        Attach(*archive);
        archive->Load();
        archive_ = std::move(archive);
        fileName_ = name;
    }
    DoChange();
}

void TZpCustomUnZipper::Attach(TZpArchive& archive)
{
    TZpCustomZipBrowser::Attach(archive);
    // SetFileName only attaches a TZpZipArchive here.
    auto& zip = static_cast<TZpZipArchive&>(archive);
    zip.ExtractOptions = extractOptions_;
    zip.PasswordRetries = PasswordRetries.Value();
    // The lambdas capture this, so they use whichever handler is set at the time the archive calls
    // them.
    zip.OnConfirmOverwrite = [this](std::string& n, bool& confirm) {
        if (OnConfirmOverwrite)
            OnConfirmOverwrite(n, confirm);
    };
    zip.OnNeedPassword = [this](std::string& p) {
        if (OnNeedPassword)
            OnNeedPassword(*this, p);
    };
    zip.ExtractFileHelper = UnzipItem;
    zip.ExtractStreamHelper = [](TZpZipArchive& a, TZpZipItem& item, TStream* target) {
        UnzipItemToStream(a, item, target);
    };
    zip.TestHelper = TestZipItem;
}

void TZpCustomUnZipper::ExtractMatching(const std::string& masks)
{
    if (!archive_)
        throw EZpNoArchive();
    archive_->ExtractMatching(masks);
}

int TZpCustomUnZipper::TestMatching(const std::string& masks)
{
    if (!archive_)
        throw EZpNoArchive();
    return archive_->TestMatching(masks);
}

void TZpCustomUnZipper::SetExtractOptions(TZpExtractOptions value)
{
    extractOptions_ = value;
    if (archive_)
        archive_->ExtractOptions = value;
}
