// The kinds of control the main window is built from that plain Qt widgets
// do not give as designed: rounded product buttons, link labels, a heading
// with raised shadowed text, radio groups with an item index, and the
// one-letter drive field.
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <functional>
#include <vector>

// A plain click button painted as a rounded rectangle in its colour, with a
// lighter band on top; caption centred both ways.
class TProductButton : public QAbstractButton {
public:
    explicit TProductButton(QWidget* parent = nullptr);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& color);
    // Corner rounding as a share of the shorter side, in percent.
    void SetCornerBias(int percent)
    {
        cornerBias_ = percent;
        update();
    }
    int CornerBias() const { return cornerBias_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_{Qt::lightGray};
    QColor fontColor_{Qt::black};
    int cornerBias_ = 25;
};

// A label that reports clicks; text is always plain ("&" shown as is).
class TLinkLabel : public QLabel {
public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A heading whose text stands out: a dark shadow below right and a light
// edge above left.
class TShadowLabel : public QLabel {
public:
    explicit TShadowLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A captioned group of radio items with an item index (-1: none). The
// caption sits on the etched frame line; the items' labels take the group's
// text colour while their indicators stay black on white, so the selected
// item shows whatever colours the group is given.
class TRadioGroup : public QGroupBox {
public:
    explicit TRadioGroup(QWidget* parent = nullptr);
    void SetItems(const std::vector<QString>& items);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QString Item(int index) const;
    QRadioButton* Button(int index) const { return buttons_.at(static_cast<size_t>(index)); }
    int ItemIndex() const;
    // Values past the ends are clamped to -1 and Count() - 1. Does not run
    // OnClick.
    void SetItemIndex(int index);
    // A click by the user on an item.
    std::function<void()> OnClick;

    // Where the frame's top line runs, through the caption's middle.
    int FrameTop() const { return fontMetrics().height() / 2; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void Arrange();

    QButtonGroup group_;
    std::vector<QRadioButton*> buttons_;
};

// A panel edged with bevels: an outer one (raised by default) on its
// border and an optional inner one just inside it, each a pixel wide, light
// where a raised edge catches the light and dark where it is in shadow.
class TBevelPanel : public QFrame {
public:
    enum TBevel { bvNone, bvLowered, bvRaised };
    explicit TBevelPanel(QWidget* parent = nullptr);
    void SetBevels(TBevel outer, TBevel inner);
    TBevel BevelOuter() const { return outer_; }
    TBevel BevelInner() const { return inner_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TBevel outer_ = bvRaised;
    TBevel inner_ = bvNone;
};

// One upper-case letter; typing replaces the letter that is there
// (overwrite mode, shown by a block caret on the letter) and other
// characters are refused. While the field holds no acceptable letter it
// shows its error colours, black on red.
class TFloppyEdit : public QLineEdit {
public:
    explicit TFloppyEdit(QWidget* parent = nullptr);
    bool ShowsError() const { return showsError_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowError(bool error);

    QPalette normal_;
    bool showsError_ = false;
};
