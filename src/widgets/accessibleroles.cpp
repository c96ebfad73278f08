// SPDX-License-Identifier: MIT
#include "widgets/accessibleroles.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace {

// A caption as it reads: "Use cust&om URL" is "Use custom URL", "&&" one "&".
QString withoutMnemonic(const QString& text)
{
    // The first `&` of a pair is skipped and the character after it kept: "cust&om" gives
    // "custom", and "&&" loses one `&` and keeps the other. An `&` at the very end has nothing to
    // mark, so it stays.
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        plain.append(text[i]);
    }
    return plain;
}

// Built on QAccessibleWidget, which knows only what all widgets share, so the name from the
// caption, the checked state and the toggle action are supplied here. What isn't handled goes on
// to the base class.
class RadioAccessible : public QAccessibleWidget
{
public:
    explicit RadioAccessible(QRadioButton* radio)
        : QAccessibleWidget(radio, QAccessible::RadioButton)
    {
        // The signal named here lets Qt report the radio button as the controller of the objects
        // connected to it.
        addControllingSignal(u"toggled(bool)"_s);
    }

    QString text(QAccessible::Text kind) const override
    {
        // An accessible name set on the button wins, by way of the base class; the caption stands
        // in only when there is none.
        if (kind == QAccessible::Name && radio()->accessibleName().isEmpty())
            return withoutMnemonic(radio()->text());
        // A caption "&Quit" gives Alt+Q, written as the platform writes shortcuts; a caption
        // without a mnemonic gives an empty text.
        if (kind == QAccessible::Accelerator)
            return QKeySequence::mnemonic(radio()->text()).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = radio()->isChecked();
        state.pressed = radio()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        // Press is accepted as well as toggle, though only toggle is put in front of the base
        // class's actions.
        if (action == toggleAction() || action == pressAction()) {
            // As a click does, with the actions the window connected to it.
            if (radio()->isEnabled())
                radio()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because byRole() makes this interface only for an object that qobject_cast
    // found to be a QRadioButton.
    QRadioButton* radio() const { return static_cast<QRadioButton*>(widget()); }
};

// Presents the box as a parent of its list and, when editable, its text field. childCount(),
// child() and indexOfChild() must agree on the numbering: 0 is the list, 1 the field.
class ComboBoxAccessible : public QAccessibleWidget
{
public:
    explicit ComboBoxAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        // The name: the accessible name, else the label's text (QAccessibleWidget's rule).
        if (kind == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        // The same test decides in doAction() whether to open or close the list, so the announced
        // state and the action's effect go together.
        state.expanded = combo()->view()->isVisible();
        state.editable = combo()->isEditable();
        return state;
    }

    // The list of choices first, then the field of an editable box.
    int childCount() const override { return combo()->lineEdit() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->lineEdit())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // -1 is the answer for a null interface and for one that is neither the list nor the
        // field.
        if (!child)
            return -1;
        if (child->object() == combo()->view())
            return 0;
        if (combo()->lineEdit() && child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        // Both actions do the same: they open a closed list and close an open one.
        if (action == showMenuAction() || action == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// Qt asks a factory by class name, going up through an object's base classes, so a subclass of
// QRadioButton can be met here under its base's name. Null leaves the object to Qt's other
// factories; an interface returned belongs to Qt, which deletes it.
QAccessibleInterface* byRole(const QString& className, QObject* object)
{
    if (className == u"QRadioButton"_s) {
        if (auto* radio = qobject_cast<QRadioButton*>(object))
            return new RadioAccessible(radio);
    } else if (className == u"QComboBox"_s) {
        if (auto* combo = qobject_cast<QComboBox*>(object))
            return new ComboBoxAccessible(combo);
    }
    return nullptr;
}

} // namespace

void announceControlsByTheirRoles()
{
    // A local static is initialised once, so later calls install nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(byRole);
        return true;
    }();
    Q_UNUSED(installed);
}
