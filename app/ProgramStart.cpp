/*
 * Starts the program. When the registry key is missing it prints a setup hint to stderr, then
 * builds the main window from the program's folder given as a Windows path. Only if creation did
 * not fail does it wire the About window's web-site opener, the window's ShowAbout and the help
 * viewer. The help viewer resolves help files to host paths.
 */
#include "app/ProgramStart.h"

#include <QApplication>

#include <filesystem>
#include <iostream>

#include "app/SupportRoutines.h"
#include "app/HelpWindow.h"
#include "platform/FileName.h"
#include "platform/Machine.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"

namespace {

// The help file the window names, next to the program; an installed program
// (in bin/) finds its own in the data folder instead.
std::string HelpFileToShow(const std::string& helpFile)
{
    const std::string path = HostPathOf(helpFile).value_or(helpFile);
    std::error_code ec;
    // The installed copy is used only when the resolved path is missing and the name matches
    // VornBack.hlp under SameFileName; otherwise the path is returned even if it does not exist.
    if (!std::filesystem::exists(path, ec) && SameFileName(ExtractFileName(helpFile), "VornBack.hlp") &&
        std::filesystem::exists(VORN_INSTALLED_HELP, ec))
        return VORN_INSTALLED_HELP;
    return path;
}

} // namespace

std::string MachineSetupHint()
{
    std::string registryFile;
    try {
        registryFile = TMachine::Current().RegistryFile();
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The key exists, so no hint is needed.
        if (reg.OpenKeyReadOnly(std::string(kRegistryKey)))
            return {};
    } catch (const std::exception&) {
        return {}; // an unusable machine: the window's message says why
    }
    return "vornbackup: no Vorn Backup registry key in " + registryFile +
           "; set up this machine with \"vorn-setup init\", or \"vorn-setup --demo\" to add the sample products.";
}

bool TProgram::Start()
{
    QApplication::setApplicationName("Tessaro, Inc. Vorn Backup");
    QApplication::setWindowIcon(VornIcon());
    if (const std::string hint = MachineSetupHint(); !hint.empty())
        std::cerr << hint << '\n';
    std::string exeDir;
    try {
        exeDir = ExcludeTrailingBackslash(WindowsPathOf(QCoreApplication::applicationDirPath().toStdString()));
    } catch (const std::exception&) {
        // No usable machine: the window's creation says so.
    }
    // If the path conversion raised, exeDir is empty here and the window is still created.
    form_ = std::make_unique<TFormBackup>(ui_, shell_, exeDir);
    ui_.SetWindow(form_.get());
    if (form_->StartupFailed)
        return false;

    TFormBackup& form = *form_;
    about_.WebSiteHost = form.WebSite;
    // The lambda captures form by reference, and form_ keeps the window alive for as long as this
    // object lives.
    about_.OpenWebSite = [this, &form](QWidget*, const std::string& host) {
        LaunchProgram(shell_, ui_, host, "", SW_SHOWMAXIMIZED, form.ExeDir);
    };
    hiddenAbout_ = std::make_unique<TFormAbout>(nullptr, about_);
    form.ShowAbout = [this, &form] { ShowAbout(&form, about_); };
    ui_.HelpViewer = [this, &form](const std::string& helpFile, int context) {
        ShowHelpTopic(&form, HelpFileToShow(helpFile), context,
                      [this](QWidget*, const std::string& text) { ui_.ShowError(text); });
    };
    return true;
}
