#include "Accessibility.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace kit {

namespace {

const char* const kRoleProperty = "kitAccessibleRole";

class PlainWidgetAccessible : public QAccessibleWidget {
public:
    explicit PlainWidgetAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    // Read at every call, so a role set after the first query still counts.
    QAccessible::Role role() const override
    {
        const QVariant role = widget()->property(kRoleProperty);
        if (role.isValid())
            return static_cast<QAccessible::Role>(role.toInt());
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }
};

// Asked before Qt's own factory for each class from the most derived one up; a class without its own
// meta-object (every kit control, the windows) reaches here as "QWidget".
QAccessibleInterface* PlainWidgetFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QWidget") || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Windows only: pop-ups (a combo box's list) and tool tips keep what Qt makes of them.
    const bool window = widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog;
    if (widget->property(kRoleProperty).isValid() || window)
        return new PlainWidgetAccessible(widget);
    return nullptr;
}

} // namespace

void SetAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    // Installed with the first widget given a role, so after the application has put in Qt's own
    // factory, which would otherwise be asked first. The main window's picture controls come first.
    static const bool installed = (QAccessible::installFactory(&PlainWidgetFactory), true);
    Q_UNUSED(installed);
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

QLabel* CaptionWithoutShowing(QWidget* control, const QString& caption)
{
    auto* label = new QLabel(caption, control->parentWidget());
    label->setObjectName(control->objectName() + QStringLiteral("Caption"));
    label->setBuddy(control);
    label->hide();
    return label;
}

} // namespace kit
