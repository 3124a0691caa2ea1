#include "IntegerEdit.h"

#include "Errors.h"
#include "IntText.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

/// Shared by every integer edit: set by a key press that stepped the value, cleared by the next
/// key press in any of them, read by the key release that follows.
bool Stepped = false;

std::int32_t TextToInt(const QString& Text) {
    return StrToInt(Text.toStdString());
}

QString IntToText(std::int32_t Value) {
    return QString::fromStdString(IntToStr(Value));
}

} // namespace

TIntegerEdit::TIntegerEdit(QWidget* Parent) : QLineEdit(Parent) {
    connect(this, &QLineEdit::textChanged, this, &TIntegerEdit::Change);
}

void TIntegerEdit::keyPressEvent(QKeyEvent* Event) {
    KeyDown(Event);
    if (Event->key() == Qt::Key_Up || Event->key() == Qt::Key_Down) {
        // Stepping is all these keys do here; they never move the focus elsewhere.
        Event->accept();
        return;
    }
    if (!KeyPress(Event)) {
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

void TIntegerEdit::keyReleaseEvent(QKeyEvent* Event) {
    if (Stepped)
        selectAll();
    QLineEdit::keyReleaseEvent(Event);
}

void TIntegerEdit::KeyDown(const QKeyEvent* Event) {
    Stepped = false;
    const int Key = Event->key();
    if (Key != Qt::Key_Up && Key != Qt::Key_Down)
        return;
    try {
        const std::int32_t Value = TextToInt(text());
        // The step is bounded before it is written: the field's length limit would cut a text
        // such as Max + 1 = 1000 down to 100 instead of letting the bound lower it to 999.
        if (Key == Qt::Key_Up)
            setText(IntToText(Value >= Max ? Max : Value + 1));
        else
            setText(IntToText(Value <= Min ? Min : Value - 1));
        Stepped = true;
    } catch (const ConvertError&) {
        // No number to step from: start again from an empty field.
        clear();
    }
}

bool TIntegerEdit::KeyPress(const QKeyEvent* Event) const {
    const int Key = Event->key();
    if (Key == Qt::Key_Backspace)
        return true;
    // Keys beyond the character range (arrows, Home, Delete, Enter, Escape...) type nothing.
    if (Key >= Qt::Key_Escape)
        return true;
    // With Ctrl a character key types a control character: swallowed, clipboard keys included.
    if (Event->modifiers() & Qt::ControlModifier)
        return false;
    const QString Typed = Event->text();
    if (Typed.isEmpty())
        return true;
    return Typed.size() == 1 && QStringLiteral("0123456789.").contains(Typed.front());
}

void TIntegerEdit::Change() {
    const QString Text = text();
    if (Text.isEmpty())
        return;
    std::int32_t Value = 0;
    if (TryStrToInt(Text.toStdString(), Value))
        SetCanonicalText(IntToText(std::min(Value, Max)));
    else
        SetCanonicalText(IntToText(Min));
    emit Changed();
}

void TIntegerEdit::SetCanonicalText(const QString& Canonical) {
    const QString Current = text();
    if (Canonical == Current)
        return;
    const int FromEnd = Current.size() - cursorPosition();
    setText(Canonical);
    setCursorPosition(std::max<int>(0, Canonical.size() - FromEnd));
}
