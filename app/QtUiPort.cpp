#include "app/QtUiPort.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>

#include <filesystem>

#include "platform/ShownText.h"

#include "app/QtText.h"
#include "platform/FileName.h"
#include "platform/WinPath.h"

namespace {

// "C:\..." or "\\server\...": a path of the machine, not a name in the
// folder the dialog shows.
bool IsMachinePath(const QString& typed)
{
    return (typed.size() >= 3 && typed[0].isLetter() && typed[1] == ':' && typed[2] == '\\') ||
           typed.startsWith("\\\\");
}

// The file dialog, taking a machine path typed in its name field through
// the machine's drive map: a folder is opened, a file chosen.
class TMachinePathDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // The machine path chosen by typing it; "" when chosen otherwise.
    std::string Typed;

    void accept() override
    {
        auto* edit = findChild<QLineEdit*>("fileNameEdit");
        const QString typed = edit != nullptr ? edit->text().trimmed() : QString();
        if (!IsMachinePath(typed)) {
            QFileDialog::accept();
            return;
        }
        const std::string machine = typed.toStdString();
        const auto host = HostPathOf(machine);
        std::error_code ec;
        if (!host) {
            QMessageBox::warning(this, windowTitle(), "\"" + typed + "\" is on no drive of this machine.");
            return;
        }
        if (std::filesystem::is_directory(*host, ec)) {
            setDirectory(Q(*host));
            edit->clear();
            return;
        }
        if (fileMode() == ExistingFile && !std::filesystem::is_regular_file(*host, ec)) {
            QMessageBox::warning(this, windowTitle(), "\"" + typed + "\" was not found.");
            return;
        }
        Typed = machine;
        if (!defaultSuffix().isEmpty() && ExtractFileExt(Typed).empty())
            Typed += "." + defaultSuffix().toStdString();
        done(Accepted);
    }
};

// Room the window frame takes beside a box's title: the buttons a window
// manager puts there and the margins around the text.
constexpr int kTitleBarExtra = 160;

// A box no narrower than its title needs, or the frame cuts the title short.
void FitTitle(QMessageBox& box)
{
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int need = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

QString QtFileFilter(const std::string& filter)
{
    const QStringList parts = Q(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

TModalResult TQtUi::MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                               std::string_view caption)
{
    static const struct {
        TMsgDlgBtn Button;
        QMessageBox::StandardButton Qt;
        TModalResult Result;
    } kButtons[] = {{mbYes, QMessageBox::Yes, mrYes},
                    {mbNo, QMessageBox::No, mrNo},
                    {mbOK, QMessageBox::Ok, mrOk},
                    {mbCancel, QMessageBox::Cancel, mrCancel},
                    {mbAbort, QMessageBox::Abort, mrAbort},
                    {mbRetry, QMessageBox::Retry, mrRetry},
                    {mbIgnore, QMessageBox::Ignore, mrIgnore}};
    QMessageBox box(window_);
    switch (type) {
    case mtWarning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle("Warning");
        break;
    case mtError:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle("Error");
        break;
    case mtInformation:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle("Information");
        break;
    case mtConfirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle("Confirm");
        break;
    case mtCustom: box.setWindowTitle(QApplication::applicationName()); break;
    }
    if (!caption.empty())
        box.setWindowTitle(Q(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(ShownText(text)));
    QMessageBox::StandardButtons set;
    for (const auto& b : kButtons)
        if (buttons.Contains(b.Button))
            set |= b.Qt;
    box.setStandardButtons(set == QMessageBox::NoButton ? QMessageBox::Ok : set);
    FitTitle(box);
    // While a long action shows the hourglass, a box still gets the arrow.
    const bool busy = cursorSet_;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int chosen = box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
    for (const auto& b : kButtons)
        if (chosen == b.Qt)
            return b.Result;
    return buttons.Contains(mbCancel) ? mrCancel : mrNone;
}

bool TQtUi::Execute(TFileDialog& dialog)
{
    TMachinePathDialog box(window_);
    box.setAcceptMode(dialog.Kind == fdSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box.setFileMode(dialog.Kind == fdSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The program's save dialogs pick a name whose file may well exist (the
    // program file of a product being located, above all); none of them
    // asks about replacing it.
    box.setOption(QFileDialog::DontConfirmOverwrite);
    box.setNameFilter(QtFileFilter(dialog.Filter));
    if (!dialog.Title.empty())
        box.setWindowTitle(Q(dialog.Title));
    if (!dialog.DefaultExt.empty())
        box.setDefaultSuffix(Q(dialog.DefaultExt));
    std::string start = dialog.InitialDir;
    if (!ExtractFilePath(dialog.FileName).empty())
        start = ExtractFilePath(dialog.FileName);
    if (const auto host = HostPathOf(start.empty() ? std::string(".") : start))
        box.setDirectory(Q(*host));
    box.selectFile(Q(ExtractFileName(dialog.FileName)));
    if (box.exec() != QDialog::Accepted)
        return false;
    if (!box.Typed.empty()) {
        dialog.FileName = box.Typed;
        return true;
    }
    if (box.selectedFiles().isEmpty())
        return false;
    // A dialog of the desktop's own may hand a typed machine path back as a
    // name inside the folder it showed.
    if (const QString name = QFileInfo(box.selectedFiles().front()).fileName(); IsMachinePath(name)) {
        dialog.FileName = name.toStdString();
        return true;
    }
    const std::string windowsName = WindowsPathOf(box.selectedFiles().front().toStdString());
    if (windowsName.empty())
        return false;
    dialog.FileName = windowsName;
    return true;
}

void TQtUi::SetCursor(TCursor cursor)
{
    if (cursor == crHourGlass && !cursorSet_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet_ = true;
    } else if (cursor == crDefault && cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
}

void TQtUi::RepaintLabel(std::string_view name, std::string_view)
{
    if (!window_)
        return;
    if (auto* label = window_->findChild<QLabel*>(Q(name)))
        label->repaint();
}

void TQtUi::ProcessMessages() { QCoreApplication::processEvents(); }

void TQtUi::ShowHelp(std::string_view helpFile, int context)
{
    if (HelpViewer)
        HelpViewer(std::string(helpFile), context);
}

void TQtUi::Terminate()
{
    terminated_ = true;
    // Queued, so it also ends a message loop that has not started yet.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
