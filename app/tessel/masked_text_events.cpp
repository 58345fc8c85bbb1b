#include "tessel/masked_text_events.h"

#include "tessel/accessibility_update_chain.h"

#include <QAccessible>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

bool installed = false;
QAccessible::UpdateHandler downstream = nullptr; // the handler installed before ours, if any

void forward(QAccessibleEvent* event)
{
    passOnAccessibilityEvent(downstream, event);
}

// What the field shows for `length` characters of its text.
QString shown(const QLineEdit* edit, qsizetype length)
{
    if (edit->echoMode() == QLineEdit::NoEcho) {
        return {};
    }
    QStyleOptionFrame option;
    option.initFrom(edit);
    const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, edit));
    return QString(length, mask);
}

void maskingHandler(QAccessibleEvent* event)
{
    // PasswordEchoOnEdit shows the text while it is edited, but its accessible text stays masked.
    const auto* edit = qobject_cast<const QLineEdit*>(event->object());
    if (edit == nullptr || edit->echoMode() == QLineEdit::Normal) {
        forward(event);
        return;
    }
    QObject* object = event->object();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* plain = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent masked(object, plain->changePosition(),
                                          shown(edit, plain->textInserted().size()));
        masked.setCursorPosition(plain->cursorPosition());
        forward(&masked);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto* plain = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent masked(object, plain->changePosition(),
                                          shown(edit, plain->textRemoved().size()));
        masked.setCursorPosition(plain->cursorPosition());
        forward(&masked);
        return;
    }
    case QAccessible::TextUpdated: {
        const auto* plain = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent masked(object, plain->changePosition(),
                                          shown(edit, plain->textRemoved().size()),
                                          shown(edit, plain->textInserted().size()));
        masked.setCursorPosition(plain->cursorPosition());
        forward(&masked);
        return;
    }
    case QAccessible::ValueChanged: {
        const auto* plain = static_cast<QAccessibleValueChangeEvent*>(event);
        if (plain->value().typeId() == QMetaType::QString) {
            QAccessibleValueChangeEvent masked(object, shown(edit, plain->value().toString().size()));
            forward(&masked);
            return;
        }
        break;
    }
    default: // the caret and selection events carry positions only
        break;
    }
    forward(event);
}

} // namespace

void maskSecretTextEvents()
{
    if (installed) {
        return;
    }
    installed = true;
    downstream = QAccessible::installUpdateHandler(maskingHandler);
}
