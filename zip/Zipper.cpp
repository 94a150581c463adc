/*
 * Implements the zipper component declared in Zipper.h. SetFileName commits and frees any open
 * archive, then either loads an existing non-empty file or creates a new one, provided its type is
 * atZip or atZipExe. Each setting lives in a field of the component. Attach copies every field
 * into a newly opened archive, and each setter also writes through to the archive that is
 * currently open. The archive's save callbacks are lambdas that forward to this component's
 * handlers. IncludeFiles and AddStream work only while an archive is open.
 */
#include "zip/Zipper.h"

#include "zip/deflate/Errors.h"
#include "zip/ZipFileSystem.h"
#include "zip/EntryCompress.h"

TZpCustomZipper::TZpCustomZipper()
{
    // The hand-over runs each time OnRequestBlankDisk is set, so DiskRequestsChanged can react to
    // the new handler.
    OnRequestBlankDisk.SetHandOver([this] { DiskRequestsChanged(); });
}

TZpCustomZipper::~TZpCustomZipper()
{
    // A component going away writes what it holds, as closing it would;
    // errors cannot leave a destructor.
    try {
        // An empty name makes SetFileName commit and free the open archive without opening
        // another.
        SetFileName({});
    } catch (...) {
    }
}

void TZpCustomZipper::SetFileName(const std::string& name)
{
    if (archive_) {
        // The archive stays reachable while it is written (handlers may ask
        // it about a failure); it is freed whatever the commit does.
        try {
            archive_->Commit();
        } catch (...) {
            // Whether the commit succeeds or fails, the component ends with no archive and no
            // name, so a later call or the destructor never commits this archive a second time.
            archive_.reset();
            fileName_.clear();
            throw;
        }
        archive_.reset();
        fileName_.clear();
    }
    if (!name.empty()) {
        const TZpArchiveType type = ZpArchiveTypeOf(name);
        // A missing file and a zero-byte file both count as absent, so either one is created fresh
        // with omCreate instead of being loaded.
        const bool exists = ZpFileExists(name) && ZpFileSizeOf(name) > 0;
        // The type check comes after the old archive is already closed, so an unhandled type
        // leaves the component with no archive open.
        if (type != atZip && type != atZipExe)
            throw EZpUnhandledType();
        // The new archive stays in a local pointer until it is fully set up; if Attach or Load
        // throws, it is freed and archive_ remains empty.
        std::unique_ptr<TZpZipArchive> archive;
        if (exists) {
            archive = std::make_unique<TZpZipArchive>(name, omOpenRead);
            // Attach runs before Load, so the settings and handlers are already in place while the
            // archive loads.
            Attach(*archive);
            archive->Load();
        } else {
            archive = std::make_unique<TZpZipArchive>(name, omCreate);
            Attach(*archive);
        }
        archive_ = std::move(archive);
        fileName_ = name;
    }
    DoChange();
}

void TZpCustomZipper::Attach(TZpArchive& archive)
{
    // This cast relies on every archive reaching here being a TZpZipArchive, which is what
    // SetFileName constructs.
    auto& zip = static_cast<TZpZipArchive&>(archive);
    zip.SetSpanningThreshold(spanningThreshold_);
    TZpCustomZipBrowser::Attach(archive);
    zip.AutoSave = autoSave_;
    zip.CompressionMethodToUse = method_;
    zip.DeflationOption = deflation_;
    zip.CompressionThreads = threads_;
    zip.DOSMode = dosMode_;
    zip.StoreOptions = storeOptions_;
    // These lambdas capture this, so the archive must not outlive the component; the destructor
    // closes the archive for that reason.
    zip.OnSaveProgress = [this](int progress, bool& abort) {
        if (ArchiveSaveProgressMeter)
            ArchiveSaveProgressMeter->DoProgress(progress);
        if (OnArchiveSaveProgress)
            OnArchiveSaveProgress(*this, progress, abort);
    };
    zip.OnConfirmSave = [this](bool& confirm) {
        if (OnConfirmSave)
            OnConfirmSave(*this, confirm);
    };
    zip.OnSave = [this] {
        if (OnSave)
            OnSave(*this);
    };
    zip.InsertFileHelper = ZipFileItem;
    zip.InsertStreamHelper = ZipStreamItem;
}

void TZpCustomZipper::IncludeFiles(const std::string& masks, uint32_t searchAttributes)
{
    if (!archive_)
        throw EZpNoArchive();
    archive_->IncludeFiles(masks, {}, searchAttributes);
    DoChange();
}

void TZpCustomZipper::AddStream(TStream& source, const std::string& storedName)
{
    if (!archive_)
        throw EZpNoArchive();
    auto item = std::make_unique<TZpZipItem>();
    // Method 8 is deflate in the zip format.
    item->Header.CompressionMethod = 8;
    // soStripDrive is always added, whatever StoreOptions holds.
    item->SetFileName(ZpStoredNameFor(storedName, ZipArchive()->StoreOptions | soStripDrive));
    // Only a pointer to the stream is stored; the caller keeps ownership of it.
    item->InputStream = &source;
    item->Action = ItemAction::AddFromStream;
    archive_->Add(std::move(item));
    DoChange();
}

void TZpCustomZipper::SetStoreOptions(TZpStoreOptions value)
{
    storeOptions_ = value;
    if (archive_)
        archive_->StoreOptions = value;
}

void TZpCustomZipper::SetCompressionMethodToUse(TZpZipSupportedMethod value)
{
    method_ = value;
    // The field is set even when no archive is open, and the next Attach applies it.
    if (ZipArchive())
        ZipArchive()->CompressionMethodToUse = value;
}

void TZpCustomZipper::SetDeflationOption(TZpZipDeflationOption value)
{
    deflation_ = value;
    if (ZipArchive())
        ZipArchive()->DeflationOption = value;
}

void TZpCustomZipper::SetCompressionThreads(int value)
{
    // Counts below 1 are clamped, so 0 or -3 becomes 1.
    threads_ = value < 1 ? 1 : value;
    if (ZipArchive())
        ZipArchive()->CompressionThreads = threads_;
}

void TZpCustomZipper::SetAutoSave(bool value)
{
    autoSave_ = value;
    if (archive_)
        archive_->AutoSave = value;
}

void TZpCustomZipper::SetDOSMode(bool value)
{
    dosMode_ = value;
    if (archive_)
        archive_->DOSMode = value;
}

void TZpCustomZipper::SetSpanningThreshold(int64_t value)
{
    spanningThreshold_ = value;
    if (archive_)
        archive_->SetSpanningThreshold(value);
}
