// The component side shared by the zipper and the extractor: settings held
// while no archive is open and passed on when one is, and the events the
// archive's reports are dispatched to.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/UiPort.h"
#include "zip/ArchiveBase.h"
#include "zip/ComponentSetting.h"

// A link component that receives progress reports (percent).
class TZpBaseMeterLink {
public:
    virtual ~TZpBaseMeterLink() = default;
    virtual void DoProgress(int percent) = 0;
};

class TZpBaseComponent {
public:
    virtual ~TZpBaseComponent() = default;
    std::string Version() const { return "1.20"; }
};

class TZpBaseBrowser : public TZpBaseComponent {
public:
    using TItemProgressEvent =
        std::function<void(TZpBaseBrowser& sender, TZpArchiveItem& item, int progress, bool& abort)>;
    using TProgressEvent = std::function<void(TZpBaseBrowser& sender, int progress, bool& abort)>;
    using TItemFailureEvent = std::function<void(TZpBaseBrowser& sender, TZpArchiveItem& item,
                                                 TZpProcessType processType, TZpErrorClass errorClass, int errorCode)>;
    using TItemConfirmEvent =
        std::function<void(TZpBaseBrowser& sender, TZpArchiveItem& item, TZpProcessType processType, bool& confirm)>;
    using TNotifyEvent = std::function<void(TZpBaseBrowser& sender)>;

    TZpBaseBrowser();
    ~TZpBaseBrowser() override;
    TZpBaseBrowser(const TZpBaseBrowser&) = delete;
    TZpBaseBrowser& operator=(const TZpBaseBrowser&) = delete;

    const std::string& FileName() const { return fileName_; }
    virtual void SetFileName(const std::string& name) = 0;
    void Close() { SetFileName({}); }

    TZpArchive* Archive() const { return archive_.get(); }
    int Count() const { return archive_ ? archive_->Items.Count() : 0; }
    TZpArchiveItem& Item(int index) const { return archive_->Items[index]; }

    std::string BaseDirectory() const { return baseDirectory_; }
    void SetBaseDirectory(const std::string& dir);
    std::string TempDirectory() const { return tempDirectory_; }
    void SetTempDirectory(const std::string& dir);
    // Only the creation of the log file is checked (no log lines are
    // written): when an archive is opened, and at once when logging is
    // switched on, or the file named, while one is open.
    TZpSetting<std::string> LogFile;
    TZpSetting<bool> Logging{false};

    TZpBaseMeterLink* ItemProgressMeter = nullptr;
    TZpBaseMeterLink* ArchiveProgressMeter = nullptr;

    TItemProgressEvent OnArchiveItemProgress;
    TProgressEvent OnArchiveProgress;
    TItemFailureEvent OnProcessItemFailure;
    TItemConfirmEvent OnConfirmProcessItem;
    TNotifyEvent OnLoad;
    TNotifyEvent OnChange;
    // The disk and image handlers reach the open archive as soon as they
    // are set, as they reach an archive opened later.
    TZpSetting<TZpRequestImageEvent> OnRequestImage;
    TZpSetting<TZpRequestDiskEvent> OnRequestLastDisk;
    TZpSetting<TZpRequestNthDiskEvent> OnRequestNthDisk;
    // Where the default disk prompts are shown. With neither a handler nor
    // a port, a spanned set that needs another disk fails with
    // EZpNoDiskRequest.
    TZpSetting<TUiPort*> UiPort{nullptr};

protected:
    // Connects the archive's hooks to this component's dispatchers and
    // passes the shared settings.
    virtual void Attach(TZpArchive& archive);
    // Gives the archive the current disk and image handlers (and the
    // default prompts where there is none).
    virtual void HandOverDiskRequests(TZpArchive& archive);
    // Called by each disk request setting when it changes.
    void DiskRequestsChanged()
    {
        if (archive_)
            HandOverDiskRequests(*archive_);
    }
    void CheckLogFile() const;
    void DoChange()
    {
        if (OnChange)
            OnChange(*this);
    }

    std::unique_ptr<TZpArchive> archive_;
    std::string fileName_;
    std::string baseDirectory_;
    std::string tempDirectory_;
};
