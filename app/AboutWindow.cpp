#include "app/AboutWindow.h"

#include "JpegDecoder.h"

#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QUrl>

namespace {

// Designed fonts first; the metric-compatible or nearest installed faces after.
QFont DesignFont(const QStringList& families, int pixels, bool bold)
{
    // Qt tries the families in list order. Sizes are in pixels, so text keeps to the fixed pixel
    // geometry used below.
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
const QStringList kSansSerif{"MS Sans Serif", "Liberation Sans", "DejaVu Sans"};
const QStringList kTahoma{"Tahoma", "Liberation Sans", "DejaVu Sans"};
const QStringList kTimes{"Times New Roman", "Liberation Serif", "DejaVu Serif"};

// A transparent label that reports left clicks.
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release counts only while the pointer is still inside the label, so pressing and then
        // dragging out cancels the click; with no OnClick set nothing happens.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
            OnClick();
    }
};

// Heading text with a soft shadow 2 px below and to the right.
class TShadowLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The base paintEvent is not called, so the label's own alignment and wrapping settings
        // play no part; the shadow is drawn first so the text covers it.
        QPainter p(this);
        p.setFont(font());
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(rect().translated(2, 2), flags, text());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), flags, text());
    }
};

// adjustSize fits the label to its text at creation, so a label made empty must be resized again
// once it gets text.
QLabel* PlainLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int pixels)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(DesignFont(kSansSerif, pixels, true));
    l->move(x, y);
    l->adjustSize();
    return l;
}

void SetTextColour(QWidget* w, const QColor& c)
{
    // Only WindowText changes, on this widget's own palette, leaving the rest of the dialog's
    // colours as they are.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

} // namespace

// The controls in their creation order, each as designed: one list, read
// top to bottom, longer than a function would otherwise be.
TFormAbout::TFormAbout(QWidget* parent, TAboutOptions options) : QDialog(parent), options_(std::move(options))
{
    setObjectName("FormAbout");
    setWindowTitle("About Tessaro, Inc.'s Vorn Backup");
    setWindowIcon(VornIcon());
    setFixedSize(398, 256);
    setFont(DesignFont(kTahoma, 11, false));
    // Button-face background given as the window colour: a button
    // background role would make every label paint in the button text
    // colour and ignore the colours set below.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    // Created first so later siblings paint over it; any click on the picture outside the other
    // controls closes the dialog.
    auto* img = new TClickLabel(this);
    img->setObjectName("ImgIcon");
    img->setGeometry(0, 0, 401, 257);
    img->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    img->OnClick = [this] { SBCloseClick(); };
    ImgIcon = img;

    SBClose = new QToolButton(this);
    SBClose->setObjectName("SBClose");
    SBClose->setText("X");
    SBClose->setAutoRaise(true); // flat until hovered
    SBClose->setGeometry(375, 0, 23, 22);
    SBClose->setFont(DesignFont(kSansSerif, 11, true));
    SBClose->setCursor(Qt::PointingHandCursor);
    SBClose->setToolTip("Close about");
    // The button never takes keyboard focus, so it only responds to the mouse.
    SBClose->setFocusPolicy(Qt::NoFocus);
    connect(SBClose, &QToolButton::clicked, this, [this] { SBCloseClick(); });

    fcLabel1 = new TShadowLabel("Tessaro, Inc.'s Vorn Backup", this);
    fcLabel1->setObjectName("fcLabel1");
    fcLabel1->setGeometry(8, 8, 358, 42);
    fcLabel1->setFont(DesignFont(kTimes, 29, true));

    LblVerHdr = PlainLabel(this, "LblVerHdr", "Version", 8, 80, 16);
    LblVersion = PlainLabel(this, "LblVersion", "", 80, 80, 16);
    SetTextColour(LblVersion, QColor(0, 0, 255));

    LblCopyright = new QLabel(this);
    LblCopyright->setObjectName("LblCopyright");
    // height() and width() are already fixed by setFixedSize, giving a 33 px strip along the
    // bottom edge (y = 256 - 33 = 223).
    LblCopyright->setGeometry(0, height() - 33, width(), 33);
    LblCopyright->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LblCopyright->setWordWrap(true);
    LblCopyright->setFont(DesignFont(kSansSerif, 11, true));

    LblWebHdr = PlainLabel(this, "LblWebHdr", "Web", 8, 128, 16);

    auto* url = new TClickLabel(QString::fromStdString(options_.WebSiteHost), this);
    url->setObjectName("LblURL");
    url->setFont(DesignFont(kSansSerif, 16, true));
    url->move(80, 128);
    url->adjustSize();
    url->setCursor(Qt::PointingHandCursor);
    SetTextColour(url, QColor(0, 0, 255));
    url->OnClick = [this] { LblURLClick(); };
    LblURL = url;

    // The result is not checked; a failed decode leaves the dialog showing without a picture.
    LoadPicture(AboutPictureJpeg());
    // Must run after the labels exist, since it writes to LblVersion and LblCopyright.
    FormCreate();
}

void TFormAbout::FormCreate()
{
    LblVersion->setText(kAboutVersion);
    // LblVersion was sized for empty text, so it is resized to fit the version.
    LblVersion->adjustSize();
    LblCopyright->setText(QString::fromUtf8(kCopyrightNotice));
}

bool TFormAbout::LoadPicture(std::span<const uint8_t> jpeg)
{
    TRgbPicture picture;
    std::string error;
    if (!DecodeJpeg(jpeg, picture, error)) {
        // Clearing the pixmap means a failed second load does not leave the earlier picture
        // showing.
        ImgIcon->setPixmap(QPixmap());
        return false;
    }
    // The QImage borrows picture.Pixels without copying; rows are packed at three bytes per pixel
    // with no padding, so a 400-pixel row spans 1200 bytes.
    const QImage image(picture.Pixels.data(), picture.Width, picture.Height, picture.Width * 3, QImage::Format_RGB888);
    // fromImage copies, so the decoded buffer may go.
    ImgIcon->setPixmap(QPixmap::fromImage(image));
    return true;
}

void TFormAbout::SBCloseClick() { close(); }

void TFormAbout::LblURLClick()
{
    if (options_.OpenWebSite)
        options_.OpenWebSite(this, options_.WebSiteHost);
    else
        QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(options_.WebSiteHost)));
}

void TFormAbout::showEvent(QShowEvent* event)
{
    // The base handler runs first; frameGeometry includes the window decorations, so the whole
    // frame is what gets centred.
    QDialog::showEvent(event);
    // Centred on the screen, not on the owner.
    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        // availableGeometry leaves out panels and taskbars.
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

QIcon VornIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    // Draws a rounded navy square with a white three-point stroke on a transparent 32x32 pixmap.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 128));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(8, 8), QPointF(16, 24), QPointF(24, 8)}));
    return QIcon(pm);
}

void ShowAbout(QWidget* parent, const TAboutOptions& options)
{
    // exec blocks until the dialog closes; the stack object is destroyed on return.
    TFormAbout about(parent, options);
    about.exec();
}
