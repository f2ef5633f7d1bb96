// SPDX-License-Identifier: MIT
#include "Accessibility.h"

#include "AccessibleField.h"
#include "AccessibleList.h"
#include "AccessibleText.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace kit {

namespace {

const char* const kRoleProperty = "kitAccessibleRole";
const char* const kListProperty = "kitReadAsList";

class PlainWidgetAccessible : public QAccessibleWidget {
public:
    explicit PlainWidgetAccessible(QWidget* widget)
        : QAccessibleWidget(widget)
    {
    }
    // Read at every call, so a role set after the first query still counts.
    QAccessible::Role role() const override
    {
        const QVariant role = widget()->property(kRoleProperty);
        if (role.isValid())
            return static_cast<QAccessible::Role>(role.toInt());
        if (const AccessibleActions* actions = Actions(); actions && actions->AccessibleRole() != QAccessible::NoRole)
            return actions->AccessibleRole();
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Focusable by the program's keys, though the policy keeps the mouse and Tab from it.
        if (const AccessibleActions* actions = Actions(); actions && actions->TakesKeyFocus())
            state.focusable = true;
        return state;
    }

    // What the control tells of itself, unless an announcement is held on it: the announcement is
    // what the user is waiting for, and goes as the focus leaves.
    QString text(QAccessible::Text t) const override
    {
        const AccessibleActions* actions = Actions();
        if (t == QAccessible::Description && actions && widget()->accessibleDescription().isEmpty()) {
            const QString own = actions->Description();
            if (!own.isEmpty())
                return own;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        const AccessibleActions* actions = Actions();
        QStringList names = QAccessibleWidget::actionNames();
        if (!actions)
            return names;
        // Qt offers the focus only to a control whose policy takes it; Qt's own action gives it.
        if (actions->TakesKeyFocus() && !names.contains(setFocusAction()))
            names << setFocusAction();
        return actions->ActionNames() + names;
    }

    QString localizedActionName(const QString& name) const override
    {
        const AccessibleActions* actions = Actions();
        return actions && actions->ActionNames().contains(name) ? actions->LocalizedActionName(name)
                                                                : QAccessibleWidget::localizedActionName(name);
    }

    QString localizedActionDescription(const QString& name) const override
    {
        const AccessibleActions* actions = Actions();
        return actions && actions->ActionNames().contains(name) ? actions->LocalizedActionName(name)
                                                                : QAccessibleWidget::localizedActionDescription(name);
    }

    void doAction(const QString& name) override
    {
        AccessibleActions* actions = Actions();
        if (actions && actions->ActionNames().contains(name))
            actions->TriggerAction(name);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    AccessibleActions* Actions() const { return dynamic_cast<AccessibleActions*>(widget()); }
};

const char* const kLabelForProperty = "kitLabelFor";

// A label that labels a control it is not the buddy of: its text as its name, as Qt reads a label.
class LabelForAccessible : public QAccessibleWidget {
public:
    explicit LabelForAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto related = QAccessibleWidget::relations(match);
        auto* control = widget()->property(kLabelForProperty).value<QWidget*>();
        if (control && (match & QAccessible::Labelled))
            if (QAccessibleInterface* target = QAccessible::queryAccessibleInterface(control))
                related.append({target, QAccessible::Labelled});
        return related;
    }
};

// A notification goes with its window: shown again as the window opens, it would be read again.
class HiddenWithWindow : public QObject {
public:
    explicit HiddenWithWindow(QWidget* note)
        : QObject(note)
        , note_(note)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == note_->window())
            note_->hide();
        return false;
    }

private:
    QWidget* note_;
};

// The control holding the last announcement, whose description goes when it loses the focus.
class Announcements : public QObject {
public:
    explicit Announcements(QApplication* app)
        : QObject(app)
    {
        connect(app, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
            if (holder_ && old && (old == holder_ || holder_->isAncestorOf(old)))
                Drop();
        });
    }

    void Tell(QWidget* control, const QString& text, bool focusArrives)
    {
        if (holder_ && holder_ != control)
            Drop();
        // A description of the control's own (the keys a window takes) comes back afterwards.
        if (holder_ != control)
            before_ = control->accessibleDescription();
        // Read with the focus as it arrives; Orca speaks a change of the focused control's
        // description as well, and would say the text twice.
        if (focusArrives)
            DescribedOnFocus(control);
        // Sent as a change also when the text is the same: the same result again is news all the same.
        control->setAccessibleDescription(text);
        holder_ = control;
        if (!focusArrives)
            Notify(control->window(), text);
    }

private:
    // Shown anew for every text, the same one again included.
    static void Notify(QWidget* window, const QString& text)
    {
        auto* note = window->findChild<QWidget*>(QStringLiteral("Announcement"), Qt::FindDirectChildrenOnly);
        if (!note) {
            note = new QWidget(window);
            note->setObjectName(QStringLiteral("Announcement"));
            SetAccessibleRole(note, QAccessible::Notification);
            note->setGeometry(0, 0, 0, 0);
            note->setAttribute(Qt::WA_TransparentForMouseEvents);
            // Screen readers read a notification by the labels in it.
            auto* label = new QLabel(note);
            label->setObjectName(QStringLiteral("AnnouncementText"));
            label->setGeometry(0, 0, 0, 0);
            window->installEventFilter(new HiddenWithWindow(note));
        }
        note->hide();
        note->findChild<QLabel*>()->setText(text);
        note->show();
    }

    void Drop()
    {
        holder_->setAccessibleDescription(before_);
        holder_ = nullptr;
    }

    QPointer<QWidget> holder_;
    QString before_;
};

// Asked before Qt's own factory for each class from the most derived one up; a class without its own
// meta-object (every kit control, the windows) reaches here as "QWidget".
QAccessibleInterface* PlainWidgetFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QLabel") && object->property(kLabelForProperty).isValid())
        return new LabelForAccessible(static_cast<QLabel*>(object));
    if (className == QLatin1String("QLineEdit")) {
        auto* edit = qobject_cast<QLineEdit*>(object);
        return edit ? NewLineEditAccessible(edit) : nullptr;
    }
    // Qt describes its own list view, but no other item view, as a list.
    if (className == QLatin1String("QAbstractItemView")) {
        auto* view = qobject_cast<QAbstractItemView*>(object);
        return view && view->property(kListProperty).toBool() ? NewListAccessible(view) : nullptr;
    }
    if (className != QLatin1String("QWidget") || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Windows only: pop-ups (a combo box's list) and tool tips keep what Qt makes of them.
    const bool window = widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog;
    if (dynamic_cast<AccessibleActions*>(widget) || widget->property(kRoleProperty).isValid() || window)
        return new PlainWidgetAccessible(widget);
    return nullptr;
}

} // namespace

void Announce(QWidget* control, const QString& text, bool focusArrives)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!control || !app)
        return;
    static Announcements* announcements = new Announcements(app);
    announcements->Tell(control, text, focusArrives);
}

void InstallAccessibleFactory()
{
    // After the application has put in Qt's own factory, which would otherwise be asked first.
    static const bool installed = (QAccessible::installFactory(&PlainWidgetFactory), true);
    Q_UNUSED(installed);
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    InstallAccessibleFactory();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void ReadAsList(QAbstractItemView* view)
{
    InstallAccessibleFactory();
    view->setProperty(kListProperty, true);
}

QLabel* CaptionWithoutShowing(QWidget* control, const QString& caption)
{
    auto* label = new QLabel(caption, control->parentWidget());
    label->setObjectName(control->objectName() + QStringLiteral("Caption"));
    label->setBuddy(control);
    label->hide();
    return label;
}

void LabelFor(QLabel* label, QWidget* control)
{
    InstallAccessibleFactory();
    label->setProperty(kLabelForProperty, QVariant::fromValue<QWidget*>(control));
    // Qt describes a label at its first change and keeps that description: the one made before
    // the property was set goes, so that the next question makes this one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label))
        if (!dynamic_cast<LabelForAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace kit
