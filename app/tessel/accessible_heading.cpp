#include "tessel/accessible_heading.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace {

const char* const kHeadingProperty = "tarnwellHeading";

class AccessibleHeading : public QAccessibleWidget {
  public:
    explicit AccessibleHeading(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* headingFactory(const QString&, QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    return label != nullptr && label->property(kHeadingProperty).toBool() ? new AccessibleHeading(label)
                                                                          : nullptr;
}

} // namespace

void markAsHeading(QLabel* label)
{
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    Q_UNUSED(installed);
    label->setProperty(kHeadingProperty, true);
    // The label's interface may have been made as it was built (as a plain widget's, before the
    // factory above was there): made again, by the factory.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
        made != nullptr && made->role() != QAccessible::Heading) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}
