#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

namespace ui {

/// Stands for the progress bar of the Windows common controls (MSComctlLib.ProgressBar): a
/// range 0 to 100, a value held as a single-precision number, and a bar and a background
/// colour that arrive as the progress-bar colour messages. Drawn as the classic bar: a sunken
/// well filled from the left with blocks of the bar colour.
class ProgressBarComCtl : public QWidget {
    Q_OBJECT

public:
    /// The progress-bar messages this bar answers, with a colour in the lParam.
    static constexpr uint32_t kPbmSetBarColor = 1033;
    static constexpr uint32_t kPbmSetBkColor = 8193;

    explicit ProgressBarComCtl(QWidget* parent = nullptr);

    float Min() const { return 0.0f; }
    float Max() const { return 100.0f; }
    float Value() const { return msngValue; }
    /// A value outside Min..Max is held at the nearer end.
    void Value(float Nuovo_Value);

    /// The window procedure's part for the colour messages: PBM_SETBARCOLOR and PBM_SETBKCOLOR
    /// take a COLORREF (0x00BBGGRR) in `lParam`; any other message is ignored.
    void SendMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);

    QColor ColoreBarra() const { return mclrBarra; }
    QColor ColoreSfondo() const { return mclrSfondo; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float msngValue = 0.0f;
    QColor mclrBarra;
    QColor mclrSfondo;
};

/// A Windows COLORREF from its three components, as the run-time's RGB builds it.
constexpr uint32_t Rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 |
           static_cast<uint32_t>(b & 0xFF) << 16;
}
/// The colour a COLORREF stands for.
QColor DaColorRef(uint32_t colore);

/// The colours of a common-controls bar, set the way its window expects them.
namespace modProgressBar {
/// Sends PBM_SETBARCOLOR with 0 and `Colore` to the bar `hWnd`; nothing when it is null.
void ImpostaColoreBarra(ProgressBarComCtl* hWnd, uint32_t Colore);
/// Sends PBM_SETBKCOLOR with 0 and `Colore` to the bar `hWnd`; nothing when it is null.
void ImpostaColoreSfondo(ProgressBarComCtl* hWnd, uint32_t Colore);
}  // namespace modProgressBar

}  // namespace ui
