/*
 * Connects a browser component to the archive it opens. The constructor gives the disk-request,
 * port and log settings hand-overs, so changing them while an archive is open reaches it at once.
 * Attach copies the directories into the archive and installs lambdas on the archive's hooks; each
 * lambda calls the component's own handler with the component as sender. Archive and item progress
 * also move the linked meters, before that handler runs.
 */
#include "zip/ComponentBase.h"

#include "zip/deflate/Errors.h"
#include "zip/ZipFileSystem.h"

TZpBaseBrowser::TZpBaseBrowser()
{
    // Each of these four settings re-hands the disk requests to the open archive when it changes;
    // with no archive open, DiskRequestsChanged does nothing.
    OnRequestImage.SetHandOver([this] { DiskRequestsChanged(); });
    OnRequestLastDisk.SetHandOver([this] { DiskRequestsChanged(); });
    OnRequestNthDisk.SetHandOver([this] { DiskRequestsChanged(); });
    UiPort.SetHandOver([this] { DiskRequestsChanged(); });
    // A name without logging, or logging without a name yet, is not
    // checked before the other half is set.
    const auto logChanged = [this] {
        if (archive_ && Logging && !LogFile.Value().empty())
            CheckLogFile();
    };
    LogFile.SetHandOver(logChanged);
    Logging.SetHandOver(logChanged);
}

TZpBaseBrowser::~TZpBaseBrowser() = default;

void TZpBaseBrowser::SetBaseDirectory(const std::string& dir)
{
    baseDirectory_ = dir;
    // The value is kept even with no archive open, so Attach can pass it on later.
    if (archive_)
        archive_->SetBaseDirectory(dir);
}

void TZpBaseBrowser::SetTempDirectory(const std::string& dir)
{
    tempDirectory_ = dir;
    if (archive_)
        archive_->TempDirectory = dir;
}

void TZpBaseBrowser::Attach(TZpArchive& archive)
{
    archive.TempDirectory = tempDirectory_;
    archive.SetBaseDirectory(baseDirectory_);
    if (Logging)
        CheckLogFile();
    archive.OnItemFailure = [this](TZpArchiveItem& item, TZpProcessType pt, TZpErrorClass ec, int code) {
        if (OnProcessItemFailure)
            OnProcessItemFailure(*this, item, pt, ec, code);
    };
    archive.OnArchiveProgress = [this](int progress, bool& abort) {
        // The meter gets the percent first; only the handler can set abort.
        if (ArchiveProgressMeter)
            ArchiveProgressMeter->DoProgress(progress);
        if (OnArchiveProgress)
            OnArchiveProgress(*this, progress, abort);
    };
    archive.OnItemProgress = [this](TZpArchiveItem& item, int progress, bool& abort) {
        if (ItemProgressMeter)
            ItemProgressMeter->DoProgress(progress);
        if (OnArchiveItemProgress)
            OnArchiveItemProgress(*this, item, progress, abort);
    };
    archive.OnConfirmItem = [this](TZpArchiveItem& item, TZpProcessType pt, bool& confirm) {
        if (OnConfirmProcessItem)
            OnConfirmProcessItem(*this, item, pt, confirm);
    };
    archive.OnLoad = [this] {
        if (OnLoad)
            OnLoad(*this);
    };
    HandOverDiskRequests(archive);
}

// The base passes on only the image handler; the method is virtual, so a subclass can hand over
// more.
void TZpBaseBrowser::HandOverDiskRequests(TZpArchive& archive) { archive.OnRequestImage = OnRequestImage.Value(); }

void TZpBaseBrowser::CheckLogFile() const
{
    try {
        // The opened file is not kept. Any std::exception raised here becomes one EZpException
        // carrying the log-file message and zmcLogFile.
        ZpOpenFile(LogFile.Value(), fmCreate);
    } catch (const std::exception&) {
        throw EZpException(ZpMessageText(zmcLogFile), zmcLogFile);
    }
}
