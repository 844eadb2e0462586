#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

/// Stands for the XP-style progress bar of the overall run (ciaXPProgress30.ProgressBar30):
/// a value from 0 to 100 as a floating-point number, a bar and a background colour, and a
/// brighter bar once it is full when HighlightOnFull is set. Drawn as a smooth, rounded bar.
class XpProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit XpProgressBar(QWidget* parent = nullptr);

    double Value() const { return mdblValue; }
    /// A value outside 0..100 is held at the nearer end.
    void Value(double Nuovo_Value);
    QColor BarColor() const { return mclrBarra; }
    void BarColor(const QColor& Nuovo_BarColor);
    QColor BackColor() const { return mclrSfondo; }
    void BackColor(const QColor& Nuovo_BackColor);
    bool HighlightOnFull() const { return mblnEvidenziaPieno; }
    void HighlightOnFull(bool Nuovo_HighlightOnFull);

    /// True while the bar is drawn in its highlight: full, with HighlightOnFull set.
    bool Evidenziata() const;
    /// The colour the bar is filled with now.
    QColor ColoreDisegno() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double mdblValue = 0.0;
    QColor mclrBarra;
    QColor mclrSfondo;
    bool mblnEvidenziaPieno = true;
};

}  // namespace ui
