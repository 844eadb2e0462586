#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

/// The toolkit's line control: a one-pixel line from (X1, Y1) to (X2, Y2) in twips of its
/// container, in BorderColor. It places itself at its container's twips-per-pixel factors.
class Linea : public QWidget {
    Q_OBJECT

public:
    explicit Linea(QWidget* parent = nullptr);

    float X1() const { return mX1; }
    void X1(float Nuovo_X1);
    float Y1() const { return mY1; }
    void Y1(float Nuovo_Y1);
    float X2() const { return mX2; }
    void X2(float Nuovo_X2);
    float Y2() const { return mY2; }
    void Y2(float Nuovo_Y2);
    /// All four at once, placing the line once.
    void Estremi(float x1, float y1, float x2, float y2);

    QColor BorderColor() const { return mColore; }
    void BorderColor(const QColor& Nuovo_BorderColor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Posiziona();

    float mX1 = 0, mY1 = 0, mX2 = 0, mY2 = 0;
    QColor mColore = Qt::black;
};

}  // namespace ui
