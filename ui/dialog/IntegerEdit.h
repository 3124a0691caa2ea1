#pragma once

#include <QLineEdit>

#include <cstdint>

/// A single-line field for whole numbers between Min and Max. Only digits, backspace and '.'
/// can be typed; Up and Down step the value within the bounds and select it on release; any
/// change of the text rewrites it in canonical decimal form, lowers a value above Max to Max and
/// replaces a text that is no integer by Min. The empty text is left alone.
class TIntegerEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TIntegerEdit(QWidget* Parent = nullptr);

    std::int32_t Min = 0;
    std::int32_t Max = 0;

signals:
    /// Raised after each non-empty change of the text, once it has been made canonical.
    void Changed();

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;

private:
    void KeyDown(const QKeyEvent* Event);
    /// Whether the character the event types, if any, may reach the text.
    bool KeyPress(const QKeyEvent* Event) const;
    void Change();
    /// Replaces the text, keeping the caret at the same distance from the end.
    void SetCanonicalText(const QString& Canonical);
};
