#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

namespace VqRnCommandXp {

/// The product's own XP-style push button: a caption, a tooltip, a first picture and a second
/// one shown while the pointer is over the button or it is held down, an enabled state and a
/// click (the `clicked` signal). The picture sits left of the caption at 24 by 24 pixels; a
/// missing picture leaves only the caption.
class CommandXp : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kPictureWidth = 24;
    static constexpr int kPictureHeight = 24;

    explicit CommandXp(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void Caption(const QString& Nuovo_Caption);
    QString ToolTipText() const { return toolTip(); }
    void ToolTipText(const QString& Nuovo_ToolTipText) { setToolTip(Nuovo_ToolTipText); }
    QPixmap Picture() const { return mpicPicture; }
    void Picture(const QPixmap& Nuovo_Picture);
    QPixmap PictureOver() const { return mpicPictureOver; }
    void PictureOver(const QPixmap& Nuovo_PictureOver);

    /// The picture drawn now: the second one while hovered or pressed, when there is one.
    QPixmap ImmagineCorrente() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap mpicPicture;
    QPixmap mpicPictureOver;
    bool mblnSopra = false;
};

}  // namespace VqRnCommandXp
