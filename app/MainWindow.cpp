/*
 * Lays out a fixed-pixel form of product rows, choices and panels, and hands the user's actions to
 * a session object that holds the program's state. The constructor builds the controls and menu,
 * wires the upload callbacks, then opens the session; a failure there shows an error and ends the
 * program. The first activation, or the first showing through a zero-delay timer, maximizes the
 * window, loads the saved floppy letter, location choice and sender name, and discovers each
 * product to colour its button and fill its labels. Each connected handler runs through
 * RunHandler, which turns a thrown std::exception into an error box. A red product button locates
 * its product; any other colour runs backup or restore, and the location links upload the last
 * backup.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <cmath>

#include "app/SupportRoutines.h"
#include "app/BusyWindow.h"
#include "app/Convert.h"
#include "app/QtText.h"
#include "app/SettingsStore.h"
#include "platform/DurableReplace.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/PlatformError.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"
#include "zip/ProgressMeter.h"

namespace {

// Fonts are given as character heights in pixels, in the window's family
// unless named.
// The window's typewriter face advances 0.6 em per character, rounded to
// whole pixels as the designed layout was measured ("Last Backup" fills its
// 77 px at 12 px). Faces that stand in for it may advance a fraction more,
// which would cut the end off fixed-size labels; spacing evens that out.
void FixAdvance(QFont& f)
{
    // Spacing is cleared first so the measured advance is the face's own; PixelFont copies fonts
    // that already went through this function and carry an earlier adjustment.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QFontMetricsF m(f);
    // Only fixed-pitch faces are evened out; one glyph's width says nothing about the others in a
    // proportional face, so those keep their natural spacing.
    if (!QFontInfo(f).fixedPitch())
        return;
    // Worked example: at 12 px the target is round(7.2) = 7; a face advancing 7.2 px per 'M' gets
    // spacing -0.2, so every character takes 7 px.
    const qreal want = std::round(f.pixelSize() * 0.6);
    const qreal have = m.horizontalAdvance(QLatin1Char('M'));
    // The 0.01 tolerance skips rounding noise, and a zero advance (no usable metrics) leaves the
    // font as it is.
    if (have > 0 && std::abs(want - have) > 0.01)
        f.setLetterSpacing(QFont::AbsoluteSpacing, want - have);
}

// Starts from base so the family and style hint carry over; each variant is evened again because
// the advance changes with size and weight.
QFont PixelFont(const QFont& base, int pixels, bool bold = false, bool underline = false)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setUnderline(underline);
    FixAdvance(f);
    return f;
}

// All three text roles are set so the colour holds whether the widget draws its text as a label,
// an input or a button.
void SetTextColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

// A child widget only paints its Window colour when autoFillBackground is on; without it the
// parent's colour shows through.
void SetBackground(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The parent owns the new widget and deletes it with itself. The object name matters:
// ProductButton, BkupLabel and LocLabel find controls by name.
template <typename T>
T* Make(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Plain text keeps markup characters from being interpreted. A geometry with zero width means
// place the label at its corner only.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, bool wrap = false)
{
    auto* l = Make<QLabel>(parent, name);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setWordWrap(wrap);
    l->setText(text);
    if (geometry.width() > 0) {
        l->setGeometry(geometry);
    } else {
        // Size to the text, as an auto-sized label does.
        l->move(geometry.topLeft());
        l->adjustSize();
    }
    return l;
}

} // namespace

// Members are built in declaration order: windowUi_, then workerUi_, then Session, which takes
// workerUi_. The reference members that follow alias Session's fields, so Session has to be
// constructed before them.
TFormBackup::TFormBackup(TUiPort& ui, TShell& shell, std::string exeDir, QWidget* parent)
    : QMainWindow(parent),
      windowUi_(*this, ui),
      workerUi_(windowUi_),
      Session(workerUi_, std::move(exeDir)),
      ExeDir(Session.ExeDir),
      HelpFile(Session.HelpFile),
      DataDir(Session.DataDir),
      UploadedFileName(Session.UploadedFileName),
      SupportServer(Session.SupportServer),
      SupportEmail(Session.SupportEmail),
      WebSite(Session.WebSite),
      DbConn(Session.DbConn),
      Defaults(Session.Defaults),
      PathTab(Session.PathTab),
      Backup(Session.Backup),
      Upload(Session.Upload),
      ui_(ui),
      shell_(shell)
{
    setObjectName("FormBackup");
    // LocateProduct reuses this dialog and sets its extension, file name and starting folder
    // before each use.
    SaveDialog1 = {"SaveDialog1", fdSave, "", "Program Files|*.exe", "ZIP", "", ""};
    CreateControls();
    CreateMenu();
    // Network calls run through RunWhileRepainting so the window keeps painting. Results come back
    // through these callbacks, which move focus to the name field and fill the hidden list.
    Upload.RunNetworkCall = RunWhileRepainting;
    Upload.FocusName = [this] { EFName->setFocus(); };
    Upload.OnDirList = [this](const std::vector<std::string>& lines) {
        LBDirList->clear();
        for (const auto& line : lines)
            LBDirList->addItem(Q(line));
    };
    // StartupFailed is set here as well as by FormCreate, so the delayed first activation queued
    // by showEvent does nothing after a failed start.
    try {
        FormCreate();
    } catch (const std::exception& e) {
        // Whatever stops the window's creation ends the program.
        StartupFailed = true;
        ui_.ShowError(e.what());
        ui_.Terminate();
    }
}

TFormBackup::~TFormBackup() = default;

// The client area comes first because it supplies the window font and the parent for the rest. The
// tab order needs every control to exist already.
void TFormBackup::CreateControls()
{
    const QFont wf = CreateClientArea();
    CreateHeadings(wf);
    CreateProductRows(wf);
    CreateNotes(wf);
    CreateProductButtons();
    CreateChoices(wf);
    CreateFloppyField();
    CreateProgressPanel();
    CreateSupportPanel(wf);
    CreateDirList();
    SetTabOrder();
    PlaceWindow();
}

// The font is set on the main window so children without a font of their own inherit it; the
// returned copy is the base for every PixelFont variant.
QFont TFormBackup::CreateClientArea()
{
    setWindowTitle("Tessaro, Inc.'s Vorn Backup");
    QFont windowFont("Courier New");
    windowFont.setPixelSize(12);
    windowFont.setStyleHint(QFont::TypeWriter);
    FixAdvance(windowFont);
    setFont(windowFont);

    client_ = Make<QWidget>(this, "ClientArea");
    SetBackground(client_, QApplication::palette().color(QPalette::Button));
    client_->setMinimumSize(810, 607);
    setCentralWidget(client_);
    // The filter lets eventFilter see the client area's resizes and stretch the location links.
    client_->installEventFilter(this);
    return windowFont;
}

void TFormBackup::CreateHeadings(const QFont& wf)
{
    using namespace VornColors;
    QWidget* c = client_;
    fcLabel1 = Make<TShadowLabel>(c, "fcLabel1");
    fcLabel1->setText("Tessaro, Inc. Products Found");
    fcLabel1->setGeometry(8, 0, 362, 33);
    fcLabel1->setFont(PixelFont(wf, 21, true));
    fcLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColor(fcLabel1, Blue);
    {
        // The bold face runs a little wider than the designed one: close
        // the letters up so the heading keeps within its width.
        QFont f = fcLabel1->font();
        // Example: a 20-character heading that overflows by 10.4 px rounds up to 11 px and loses
        // 0.55 px per character. letterSpacing() already holds FixAdvance's adjustment, so the cut
        // adds to it.
        const qreal excess = QFontMetricsF(f).horizontalAdvance(fcLabel1->text()) - fcLabel1->width();
        if (excess > 0) {
            f.setLetterSpacing(QFont::AbsoluteSpacing, f.letterSpacing() - std::ceil(excess) / fcLabel1->text().size());
            fcLabel1->setFont(f);
        }
    }

    // Both widths follow the 7 px advance at 12 px: 11 characters × 7 = 77 px here, and 18 × 7 =
    // 126 px for the next label.
    Label10 = MakeLabel(c, "Label10", "Last Backup", {272, 30, 77, 20});
    Label10->setFont(PixelFont(wf, 12, false, true));
    Label11 = MakeLabel(c, "Label11", "Backup To Location", {408, 30, 126, 20});
    Label11->setFont(PixelFont(wf, 12, false, true));
}

void TFormBackup::CreateProductRows(const QFont& wf)
{
    using namespace VornColors;
    QWidget* c = client_;
    // The three arrays run in step: entry i names, stores and places the i-th backup label, with
    // rows 21 px apart.
    const char* bkupNames[] = {"LblPelloBkup", "LblSENBkup", "LblCORVBkup", "LblTALMBkup"};
    QLabel** bkupLabels[] = {&LblPelloBkup, &LblSENBkup, &LblCORVBkup, &LblTALMBkup};
    const int tops[] = {50, 71, 92, 113};
    for (int i = 0; i < 4; ++i) {
        *bkupLabels[i] = MakeLabel(c, bkupNames[i], "", {264, tops[i], 137, 15});
        (*bkupLabels[i])->setFont(PixelFont(wf, 11));
        SetTextColor(*bkupLabels[i], Maroon);
    }
    // Created bottom to top, as designed.
    struct LocLayout {
        TLinkLabel** field;
        const char* name;
        int left, top;
    };
    const LocLayout locs[] = {{&LblTALMLoc, "LblTALMLoc", 408, 113},
                              {&LblCORVLoc, "LblCORVLoc", 407, 92},
                              {&LblSENLoc, "LblSENLoc", 408, 71},
                              {&LblPelloLoc, "LblPelloLoc", 408, 50}};
    for (const auto& l : locs) {
        auto* label = Make<TLinkLabel>(c, l.name);
        // The 345 px width only holds until the first activation; StretchLocationLabels then
        // widens the links to the client area's right edge.
        label->setGeometry(l.left, l.top, 345, 15);
        label->setFont(PixelFont(wf, 11, false, true));
        SetTextColor(label, Blue);
        label->setToolTip("Click on this to upload backup file to Support");
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // All four links share one handler. The captured label tells UploadLastBackup which
        // product was clicked.
        label->OnClick = [this, label] { RunHandler([this, label] { LblCORVLocClick(label); }); };
        *l.field = label;
    }
}

void TFormBackup::CreateNotes(const QFont& wf)
{
    using namespace VornColors;
    QWidget* c = client_;
    Label1 = MakeLabel(c, "Label1", "If green, the product has been located.", {8, 137, 241, 33}, true);
    Label1->setFont(PixelFont(wf, 12));
    SetTextColor(Label1, Green);
    Label2 = MakeLabel(c, "Label2",
                       "If red, the product has not been found. Press the product's button to locate the product.",
                       {8, 175, 241, 49}, true);
    Label2->setFont(PixelFont(wf, 12));
    SetTextColor(Label2, Red);
    // Built by hand so the bold font is set before adjustSize; MakeLabel would size the text with
    // the inherited, narrower font.
    Label8 = new QLabel(c);
    Label8->setObjectName("Label8");
    Label8->setFont(PixelFont(wf, 12, true));
    Label8->setTextFormat(Qt::PlainText);
    Label8->setText("Make sure you are not currently running the program!");
    Label8->move(264, 136);
    Label8->adjustSize();
    // A zero width makes MakeLabel size the label to its text.
    Label3 = MakeLabel(c, "Label3", "Floppy drive letter", {568, 192, 0, 0});
    Label4 = MakeLabel(c, "Label4",
                       "The resulting backup file will be of \"ZIP\" type. \"Hard drive\" location will default to "
                       "the same directory in which the product was installed. (But, you will be able to change it "
                       "if desired.)",
                       {264, 240, 489, 49}, true);
    Label5 = MakeLabel(c, "Label5",
                       "Only data files are backed up. The programs (EXE and DLL) files are not backed up.",
                       {264, 296, 489, 33}, true);
    Label6 = MakeLabel(c, "Label6",
                       "After selecting the \"Action to Take\" and \"Location,\" press the product's green button to "
                       "perform the action.",
                       {264, 336, 489, 33}, true);
    Label7 = MakeLabel(c, "Label7",
                       "WARNING: Make sure the floppy letter is NOT the letter of a hard drive, as the backup "
                       "function will completely erase its contents!",
                       {264, 376, 489, 33}, true);
}

void TFormBackup::CreateProductButtons()
{
    using namespace VornColors;
    QWidget* c = client_;
    // Product buttons sit on this blue strip. The 1 px gaps between their rows (0–20, 21–41,
    // 42–61, 62–81) show the blue as separators.
    BGVornProducts = Make<QWidget>(c, "BGVornProducts");
    BGVornProducts->setGeometry(8, 50, 249, 81);
    SetBackground(BGVornProducts, Blue);
    struct ButtonLayout {
        TProductButton** field;
        int top, height;
        void (TFormBackup::*click)();
    };
    const ButtonLayout buttons[] = {{&BGVornProductsPello, 0, 20, &TFormBackup::BGVornProductsPelloClick},
                                    {&BGVornProductsSen, 21, 20, &TFormBackup::BGVornProductsSenClick},
                                    {&BGVornProductsCorv, 42, 19, &TFormBackup::BGVornProductsCorvClick},
                                    {&BGVornProductsTalm, 62, 19, &TFormBackup::BGVornProductsTalmClick}};
    // Entry i of buttons has to match ProductList[i]. The table has four rows, so ProductList must
    // not hold more than four products.
    for (size_t i = 0; i < ProductList.size(); ++i) {
        const auto& product = ProductList[i];
        auto* b = new TProductButton(BGVornProducts);
        // The button's name comes from the product, and ProductButton later finds the button by
        // that same name.
        b->setObjectName(Q(product.ButtonName));
        b->setGeometry(0, buttons[i].top, 249, buttons[i].height);
        b->setText(Q(product.Caption));
        b->setToolTip(Q(product.Hint));
        b->setCursor(Qt::PointingHandCursor);
        b->SetCornerBias(25);
        // The member pointer is copied so the lambda captures a value rather than the loop's array
        // element.
        const auto click = buttons[i].click;
        QObject::connect(b, &QAbstractButton::clicked, this,
                         [this, click] { RunHandler([this, click] { (this->*click)(); }); });
        *buttons[i].field = b;
    }
}

void TFormBackup::CreateChoices(const QFont& wf)
{
    using namespace VornColors;
    QWidget* c = client_;
    // The lambda captures the parent and base font by reference; it is only called within this
    // function, while both are still alive.
    const auto makeGroup = [&](const char* name, QRect geometry, const char* caption, std::vector<QString> items) {
        auto* g = Make<TRadioGroup>(c, name);
        g->setGeometry(geometry);
        g->setTitle(caption);
        g->setFont(PixelFont(wf, 12));
        SetBackground(g, Blue);
        SetTextColor(g, White);
        g->SetItems(items);
        return g;
    };
    RGAction = makeGroup("RGAction", {312, 176, 121, 57}, "Action to Take", {"Backup", "Restore"});
    RGLocation = makeGroup("RGLocation", {440, 176, 121, 57}, "Location", {"Floppy Drive", "Hard Drive"});
    // Only the location choice reports clicks, so the session can store it. The action choice is
    // read when a product button is pressed.
    RGLocation->OnClick = [this] { RunHandler([this] { RGLocationClick(); }); };
}

void TFormBackup::CreateFloppyField()
{
    QWidget* c = client_;
    EFFloppy = Make<TFloppyEdit>(c, "EFFloppy");
    EFFloppy->setGeometry(711, 184, 26, 23);
    // Every text change goes to EFFloppyChange. Code that fills the field itself blocks signals so
    // it does not trigger this.
    QObject::connect(EFFloppy, &QLineEdit::textChanged, this, [this] { RunHandler([this] { EFFloppyChange(); }); });
}

void TFormBackup::CreateProgressPanel()
{
    using namespace VornColors;
    QWidget* c = client_;
    Panel1 = Make<TBevelPanel>(c, "Panel1");
    Panel1->setGeometry(264, 432, 481, 57);
    Panel1->SetBevels(TBevelPanel::bvRaised, TBevelPanel::bvLowered);
    SetBackground(Panel1, PaleBlue);
    LblFile = MakeLabel(Panel1, "LblFile", "", {8, 4, 466, 15});
    ZpMeter1 = Make<TZpMeter>(Panel1, "ZpMeter1");
    ZpMeter1->setGeometry(9, 32, 465, 16);
    ZpMeter1->SetOrientation(moHorizontal);
    ZpMeter1->SetUsedColor(Navy);
}

void TFormBackup::CreateSupportPanel(const QFont& wf)
{
    using namespace VornColors;
    Panel2 = Make<TBevelPanel>(client_, "Panel2"); // the outer bevel raised, as panels come
    Panel2->setGeometry(8, 240, 241, 359);
    SetBackground(Panel2, MoneyGreen);
    Label9 = MakeLabel(Panel2, "Label9", "Send Backup File To Support", {8, 8, 0, 0});
    Label9->setFont(PixelFont(wf, 12, true, true));
    // Sizing again after the bold, underlined font is set, so the label fits that text rather than
    // the inherited font.
    Label9->adjustSize();
    Label12 = MakeLabel(Panel2, "Label12",
                        "Backup files may be transmitted via Internet to Tessaro, Inc. in order to help resolve "
                        "problems.",
                        {8, 32, 225, 57}, true);
    Label13 = MakeLabel(Panel2, "Label13", "You must allow this program to transmit through your firewall.",
                        {8, 88, 225, 41}, true);
    Label14 = MakeLabel(Panel2, "Label14", "Your Name", {8, 132, 0, 0});
    Label14->setFont(PixelFont(wf, 12, true));
    Label14->adjustSize();
    EFName = Make<QLineEdit>(Panel2, "EFName");
    EFName->setGeometry(8, 154, 225, 23);
    // Each edit of the name is passed on to the session straight away.
    QObject::connect(EFName, &QLineEdit::textChanged, this, [this] { RunHandler([this] { EFNameChange(); }); });
    Label15 = MakeLabel(Panel2, "Label15", "To send, enter your name in the above field. Please enter letters only.",
                        {8, 184, 225, 57}, true);
    Label16 = MakeLabel(Panel2, "Label16",
                        "Then, click on the backup file's link in the \"Backup to Location\" column.",
                        {8, 240, 225, 49}, true);
    LblEmailSupport = Make<TLinkLabel>(Panel2, "LblEmailSupport");
    LblEmailSupport->setGeometry(8, 295, 225, 49);
    LblEmailSupport->setWordWrap(true);
    LblEmailSupport->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblEmailSupport->setText("Finally, click on this to send an e-mail to Support, telling them the problem.");
    LblEmailSupport->setFont(PixelFont(wf, 12, false, true));
    SetTextColor(LblEmailSupport, Blue);
    // Shows an error box if nothing has been uploaded yet.
    LblEmailSupport->OnClick = [this] { RunHandler([this] { LblEmailSupportClick(); }); };
}

void TFormBackup::CreateDirList()
{
    QWidget* c = client_;
    LBDirList = Make<QListWidget>(c, "LBDirList");
    LBDirList->setGeometry(408, -1, 97, 25);
    // Hidden; Upload.OnDirList fills it with the lines it receives.
    LBDirList->setVisible(false);
}

void TFormBackup::SetTabOrder()
{
    // Tab order: the product buttons, the two choices, the letter, the
    // progress panel (nothing to focus), the support panel, the list.
    QWidget* order[] = {BGVornProductsPello,
                        BGVornProductsSen,
                        BGVornProductsCorv,
                        BGVornProductsTalm,
                        RGAction->Button(0),
                        RGAction->Button(1),
                        RGLocation->Button(0),
                        RGLocation->Button(1),
                        EFFloppy,
                        EFName,
                        LBDirList};
    // Each call links a pair, so ten calls chain all eleven widgets.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // The link labels get the hand cursor only; none of them is in the tab chain.
    for (QWidget* w :
         {static_cast<QWidget*>(LblPelloLoc), static_cast<QWidget*>(LblSENLoc), static_cast<QWidget*>(LblCORVLoc),
          static_cast<QWidget*>(LblTALMLoc), static_cast<QWidget*>(LblEmailSupport)})
        w->setCursor(Qt::PointingHandCursor);
}

void TFormBackup::PlaceWindow()
{
    // Designed client area plus the menu, centred on the desktop for when
    // the maximized window is restored.
    resize(810, 607 + menuBar()->sizeHint().height());
    // Without a primary screen the window stays where the system puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TFormBackup::CreateMenu()
{
    File1 = menuBar()->addMenu("&File");
    File1->setObjectName("File1");
    CheckWebsiteForNewVersion1 = File1->addAction("Check Website For New Version");
    CheckWebsiteForNewVersion1->setObjectName("CheckWebsiteForNewVersion1");
    N1 = File1->addSeparator();
    N1->setObjectName("N1");
    Exit1 = File1->addAction("E&xit");
    Exit1->setObjectName("Exit1");
    // Alt+X closes the window through the same guarded handler as the menu item.
    Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    Exit1->setShortcutContext(Qt::WindowShortcut);
    addAction(Exit1); // the shortcut works while the menu is closed

    Help1 = menuBar()->addMenu("Help");
    Help1->setObjectName("Help1");
    Help2 = Help1->addAction("Help");
    Help2->setObjectName("Help2");
    Help2->setShortcut(QKeySequence(Qt::Key_F1));
    Help2->setShortcutContext(Qt::WindowShortcut);
    // Added to the window for the same reason as Exit1, so F1 works while the Help menu is closed.
    addAction(Help2);
    About1 = Help1->addAction("About");
    About1->setObjectName("About1");

    connect(CheckWebsiteForNewVersion1, &QAction::triggered, this,
            [this] { RunHandler([this] { CheckWebsiteForNewVersion1Click(); }); });
    connect(Exit1, &QAction::triggered, this, [this] { RunHandler([this] { Exit1Click(); }); });
    connect(Help2, &QAction::triggered, this, [this] { RunHandler([this] { Help1Click(); }); });
    connect(About1, &QAction::triggered, this, [this] { RunHandler([this] { About1Click(); }); });
}

// Only std::exception is caught. The handler's remaining work stops at the throw, and the message
// is shown to the user.
void TFormBackup::RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ui_.ShowError(e.what());
    }
}

void TFormBackup::Activate()
{
    // The error box of a failed first activation gives the window back its
    // activation when it closes; running the work again right then would
    // show the same box forever. The retry waits for a later activation.
    if (skipActivation_) {
        skipActivation_ = false;
        return;
    }
    try {
        FormActivate();
    } catch (const std::exception& e) {
        // Set only when FormActivate throws; the next activation clears it and does nothing, and
        // the one after that retries.
        skipActivation_ = true;
        ui_.ShowError(e.what());
    }
}

void TFormBackup::StretchLocationLabels()
{
    // Example: with the client area 1280 px wide, a link at x 408 gets 1280 − 408 − 8 = 864 px.
    // The max keeps a narrow window from giving a negative width.
    const int width = client_->width();
    for (TLinkLabel* label : {LblPelloLoc, LblSENLoc, LblCORVLoc, LblTALMLoc})
        label->resize(std::max(0, width - label->x() - 8), label->height());
}

bool TFormBackup::eventFilter(QObject* watched, QEvent* e)
{
    // Maximizing completes after the first activation asked for it, so the
    // labels follow the client area's final width (and any later one).
    if (watched == client_ && e->type() == QEvent::Resize && stretchLabels_)
        StretchLocationLabels();
    return QMainWindow::eventFilter(watched, e);
}

bool TFormBackup::event(QEvent* e)
{
    // Activation is handled before the base class sees the event.
    if (e->type() == QEvent::WindowActivate)
        Activate();
    return QMainWindow::event(e);
}

void TFormBackup::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // A desktop without a window manager may never activate the window;
    // its first showing counts as the first activation then.
    if (!shown_) {
        shown_ = true;
        // The zero delay lets the showing finish first. If a real activation has already done the
        // work, FirstActivation is false and the call does nothing.
        QTimer::singleShot(0, this, [this] {
            if (FirstActivation && !StartupFailed)
                Activate();
        });
    }
}

void TFormBackup::closeEvent(QCloseEvent* e)
{
    // The tables are let go as the window closes, not when it is destroyed.
    Defaults.Close();
    PathTab.Close();
    DbConn.Disconnect();
    QMainWindow::closeEvent(e);
}

void TFormBackup::FormCreate()
{
    FirstActivation = true;
    // A false result from Session.Open marks the start as failed; nothing here throws for it.
    StartupFailed = !Session.Open();
}

void TFormBackup::FormActivate()
{
    // The work runs only once, only after a good start, and never inside itself.
    if (StartupFailed || !FirstActivation || activating_)
        return;
    // State changes below may deliver activations of their own.
    activating_ = true;
    // The guard clears activating_ on every exit, a throw included. FirstActivation is cleared
    // only at the end, so a failed run can be tried again.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{activating_};

    // Clears the minimized bit and adds maximized in one state change.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);

    stretchLabels_ = true;
    StretchLocationLabels();

    // The action choice starts at Backup on each first activation; it is not read from saved
    // choices.
    RGAction->SetItemIndex(0);

    Session.ReadFloppyLetter();
    {
        // Blocked so loading the saved letter does not run EFFloppyChange and write it straight
        // back to the session.
        const QSignalBlocker block(EFFloppy);
        EFFloppy->setText(Q(Session.FloppyLetter));
    }
    LblFile->clear();
    Session.ReadChoices();
    RGLocation->SetItemIndex(Session.LocationChoice);
    {
        const QSignalBlocker block(EFName);
        EFName->setText(Q(Session.SenderName));
    }

    // Each product is discovered before it is drawn, so its button colour and labels reflect that
    // product's fresh state.
    for (const auto& product : ProductList) {
        Session.DiscoverProduct(product);
        DrawProduct(product);
    }

    FirstActivation = false;
}

void TFormBackup::DrawProduct(const TProduct& product)
{
    const TProductState& state = Session.Product(product.Code);
    TProductButton* button = ProductButton(product.Code);
    button->SetFontColor(VornColors::White);
    // The colour is state, not just looks: ProductClick reads it back to choose between locating
    // the product and backup or restore.
    button->SetColor(state.Installed ? VornColors::Green : VornColors::Red);
    BkupLabel(product.Code)->setText(Q(state.LastBackup));
    LocLabel(product.Code)->setText(Q(state.Location));
}

void TFormBackup::ProductClick(std::string_view code, TProductButton* sender)
{
    // Red means not found. LocateProduct turns the button green once the chosen folder holds the
    // program file.
    if (sender->Color() == VornColors::Red)
        LocateProduct(code, sender);
    else
        BackRest(code, sender);
}

void TFormBackup::BGVornProductsPelloClick() { ProductClick("PELLO", BGVornProductsPello); }
void TFormBackup::BGVornProductsSenClick() { ProductClick("SEN", BGVornProductsSen); }
void TFormBackup::BGVornProductsCorvClick() { ProductClick("CORV", BGVornProductsCorv); }
void TFormBackup::BGVornProductsTalmClick() { ProductClick("TALM", BGVornProductsTalm); }

// Looks up the product's program file name in the path table. A failed lookup ends here before any
// dialog opens.
void TFormBackup::LocateProduct(std::string_view code, TProductButton* sender)
{
    if (!GetPathData(code, "", "", false, PathTab)) {
        ui_.ShowError("Cannot find product in table. Contact support.");
        return;
    }
    const std::string programFile = PathTab.FieldText(kPfFileName);
    SaveDialog1.DefaultExt = "exe";
    SaveDialog1.FileName = programFile;
    SaveDialog1.InitialDir = "c:\\";
    if (!ui_.Execute(SaveDialog1))
        return;
    // Example: choosing c:\App\other.exe gives c:\App, and the next check looks for the table's
    // file name there. Any file picked in the right folder passes.
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePath(SaveDialog1.FileName));
    if (!FileExists(folder + "\\" + programFile))
        return;
    // The button turns green before the session records the folder; if recording fails, an error
    // is shown but the colour stays.
    sender->SetColor(VornColors::Green);
    if (!Session.LocateProduct(code, folder))
        ui_.ShowError("Cannot find product in table. Contact support.");
}

void TFormBackup::BackRest(std::string_view code, TProductButton*)
{
    // Index 1 means restore and anything else backup; for location, index 0 means floppy and
    // anything else hard drive.
    const TBackupAction action = RGAction->ItemIndex() == 1 ? baRestore : baBackup;
    const TBackupLocation location = RGLocation->ItemIndex() == 0 ? blFloppyDrive : blHardDrive;
    ClearProgress();
    // The window repaints and its meter moves while the action works, but
    // takes no input; the action's questions come back to this thread.
    RunWhileRepainting([this, code, action, location] { Session.BackRest(code, action, location); });
}

void TFormBackup::ClearProgress()
{
    LblFile->clear();
    ZpMeter1->SetPercent(0);
}

void TFormBackup::EFFloppyChange()
{
    // The session returns the letter it keeps. The field is rewritten only when that differs, with
    // signals blocked, so this handler does not run again.
    const QString kept = Q(Session.SetFloppyLetter(S(EFFloppy->text())));
    if (kept != EFFloppy->text()) {
        const QSignalBlocker block(EFFloppy);
        EFFloppy->setText(kept);
    }
}

// Stores the location choice in the session as soon as it is clicked.
void TFormBackup::RGLocationClick() { Session.SetLocationChoice(RGLocation->ItemIndex()); }

void TFormBackup::EFNameChange() { Session.SetSenderName(S(EFName->text())); }

void TFormBackup::LblCORVLocClick(TLinkLabel* sender) { UploadLastBackup(sender); }

// Matches the clicked link against each product's location label; a link that matches none does
// nothing.
void TFormBackup::UploadLastBackup(TLinkLabel* sender)
{
    for (const auto& product : ProductList) {
        if (LocLabel(product.Code) != sender)
            continue;
        // The window repaints while the upload waits, but takes no input.
        TInputBlock block;
        ClearProgress();
        // The link's visible text is passed as the backup file, along with the name typed in the
        // support panel.
        Upload.UploadLastBackup(product.Code, S(sender->text()), S(EFName->text()));
        return;
    }
}

void TFormBackup::LblEmailSupportClick()
{
    // UploadedFileName aliases the session's field, so it is only non-empty once an upload has set
    // it.
    if (UploadedFileName.empty()) {
        ui_.ShowError("No file has been uploaded.");
        return;
    }
    // The whole mailto URL is quoted, and its line breaks are percent-encoded as %0A%0D.
    const std::string text = "\"mailto:" + SupportEmail + "?subject=Backup File Upload " + UploadedFileName +
                             "&body=Name: " + S(EFName->text()) + "%0A%0DFile Name: " + UploadedFileName +
                             "%0A%0D%0A%0DPlease provide the details about the problem after this line:" + "%0A%0D\"";
    LaunchProgram(shell_, ui_, text, "", SW_SHOW, "");
}

void TFormBackup::CheckWebsiteForNewVersion1Click()
{
    // Opens the page maximized and passes ExeDir as the last argument.
    LaunchProgram(shell_, ui_, WebSite + "/etc2/p_backup.php", "", SW_SHOWMAXIMIZED, ExeDir);
}

void TFormBackup::Exit1Click() { close(); }

void TFormBackup::Help1Click() { ui_.ShowHelp(HelpFile, 10); }

void TFormBackup::About1Click()
{
    // The About box is optional; when no callback is set, the menu item does nothing.
    if (ShowAbout)
        ShowAbout();
}

// Maps a code to the product's stored object name and searches the window's children for it. An
// unknown code gives nullptr, as in the two lookups below.
TProductButton* TFormBackup::ProductButton(std::string_view code) const
{
    const TProduct* p = FindProduct(code);
    return p == nullptr ? nullptr : findChild<TProductButton*>(Q(p->ButtonName));
}

QLabel* TFormBackup::BkupLabel(std::string_view code) const
{
    const TProduct* p = FindProduct(code);
    return p == nullptr ? nullptr : findChild<QLabel*>(Q(p->BkupLabelName));
}

TLinkLabel* TFormBackup::LocLabel(std::string_view code) const
{
    const TProduct* p = FindProduct(code);
    return p == nullptr ? nullptr : findChild<TLinkLabel*>(Q(p->LocLabelName));
}
