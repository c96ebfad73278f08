// SPDX-License-Identifier: MIT
#include "widgets/widgetstoolkit.h"

#include "widgets/loglines.h"
#include "widgets/warningcolour.h"
#include "window/qttimers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <limits>

namespace {

// Binds each control to a child widget of the window and carries out the controller's reads and
// writes on it. The constructor looks the widgets up once, by name and kind; a control that fails
// either check keeps a null slot, so reads of it give empty or off and writes do nothing. Changes
// of text or on state flow through reportChange, while user edits and page changes go to two
// separate receivers. Receivers are looked at when a signal arrives, so they may be set after the
// connections are made.
bool hasKind(QWidget* widget, ControlKind kind)
{
    switch (kind) {
    case ControlKind::Field:
        return qobject_cast<QLineEdit*>(widget);
    case ControlKind::Label:
        return qobject_cast<QLabel*>(widget);
    case ControlKind::Radio:
        return qobject_cast<QRadioButton*>(widget);
    case ControlKind::CheckBox:
        return qobject_cast<QCheckBox*>(widget);
    case ControlKind::Button:
        return qobject_cast<QPushButton*>(widget);
    case ControlKind::ComboBox:
        return qobject_cast<QComboBox*>(widget);
    case ControlKind::TabView:
        return qobject_cast<QTabWidget*>(widget);
    case ControlKind::TabItem:
        // A page is recognised by its place, not its class: QTabWidget keeps pages in an inner
        // stacked widget, so the tab widget is the page's grandparent.
        return widget && widget->parentWidget() &&
               qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget());
    case ControlKind::LogView:
        return qobject_cast<QListView*>(widget);
    }
    return false;
}

} // namespace

WidgetsToolkit::WidgetsToolkit(QWidget& window, QTabWidget& tabView)
    : m_window(window), m_tabView(tabView)
{
    for (const Control control : allControls) {
        auto* found = m_window.findChild<QWidget*>(controlName(control));
        // A name that was not found gives null, which fails each kind's test too, so
        // missingControls reports absent and mismatched widgets alike.
        if (!hasKind(found, controlKind(control)))
            continue;
        m_widgets[static_cast<size_t>(control)] = found;
        // Labels change only through setText.
        const auto changed = [this, control] { reportChange(control); };
        // The signals chosen here fire for changes by code as well as by the user, so setText and
        // setOn need no report of their own for these widgets. Push buttons that are not checkable
        // have no state to report and stay unconnected.
        if (auto* field = qobject_cast<QLineEdit*>(found))
            QObject::connect(field, &QLineEdit::textChanged, field, changed);
        else if (auto* combo = qobject_cast<QComboBox*>(found))
            QObject::connect(combo, &QComboBox::currentTextChanged, combo, changed);
        else if (auto* button = qobject_cast<QAbstractButton*>(found);
                 button && button->isCheckable())
            QObject::connect(button, &QAbstractButton::toggled, button, changed);
    }
    // A field holds whatever it is given, however long: a URL cut at the default 32,767
    // characters would be saved cut.
    for (QLineEdit* field : m_window.findChildren<QLineEdit*>())
        field->setMaxLength(std::numeric_limits<int>::max());
    // Without a log view m_logLines stays null, and the log methods then do nothing.
    if (auto* log = qobject_cast<QListView*>(widget(Control::stv_log))) {
        m_logLines = new LogLines(*log);
        showLogLines(*log, *m_logLines);
    }
}

QList<Control> WidgetsToolkit::missingControls() const
{
    QList<Control> missing;
    for (const Control control : allControls) {
        if (!widget(control))
            missing.append(control);
    }
    return missing;
}

QWidget* WidgetsToolkit::widget(Control control) const
{
    // The enum and allControls expand from the same list in the same order, so a control's value
    // is its index and the array has a slot for each one.
    return m_widgets[static_cast<size_t>(control)];
}

// Only fields, labels and combo boxes have a text here; the other kinds, like a missing control,
// give an empty string.
QString WidgetsToolkit::text(Control control) const
{
    QWidget* target = widget(control);
    if (auto* field = qobject_cast<QLineEdit*>(target))
        return field->text();
    if (auto* label = qobject_cast<QLabel*>(target))
        return label->text();
    if (auto* combo = qobject_cast<QComboBox*>(target))
        return combo->currentText();
    return {};
}

void WidgetsToolkit::setText(Control control, const QString& text)
{
    QWidget* target = widget(control);
    if (auto* field = qobject_cast<QLineEdit*>(target))
        field->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(target)) {
        // QLabel has no signal for a changed text, so the old text must be compared before it is
        // overwritten. Setting the same text again still refreshes the tip and description but
        // reports nothing.
        const bool changed = label->text() != text;
        label->setText(text);
        // A label that never widens the window may show only part of its text: the tip shows
        // the whole.
        if (label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            label->setToolTip(text);
        // A label named for what it shows (a test's result) tells a screen reader its text.
        if (!label->accessibleName().isEmpty())
            label->setAccessibleDescription(text);
        // Reported last, so a receiver that looks at the label finds its text, tip and description
        // already in step.
        if (changed)
            reportChange(control);
    } else if (auto* combo = qobject_cast<QComboBox*>(target))
        combo->setCurrentText(text);
}

bool WidgetsToolkit::isOn(Control control) const
{
    // Radio buttons, check boxes and push buttons share this base class, so one cast serves them
    // all.
    auto* button = qobject_cast<QAbstractButton*>(widget(control));
    return button && button->isChecked();
}

void WidgetsToolkit::setOn(Control control, bool on)
{
    auto* button = qobject_cast<QAbstractButton*>(widget(control));
    if (!button)
        return;
    // The radio pairs are button groups, so arrow keys move within a pair; the logic still
    // sets each member itself, which an exclusive group would refuse for turning one off.
    QButtonGroup* group = button->group();
    // Remembered so that a group that was not exclusive beforehand is not made so afterwards.
    const bool exclusive = group && group->exclusive();
    if (exclusive)
        group->setExclusive(false);
    // A real change emits toggled right here, so the change receiver runs while the group is not
    // exclusive. Between the two setOn calls that switch a pair, it can find both members on or
    // both off.
    button->setChecked(on);
    if (exclusive)
        group->setExclusive(true);
}

void WidgetsToolkit::setEnabled(Control control, bool enabled)
{
    if (QWidget* target = widget(control))
        target->setEnabled(enabled);
}

void WidgetsToolkit::setHidden(Control control, bool hidden)
{
    QWidget* target = widget(control);
    if (!target)
        return;
    target->setHidden(hidden);
    // A hidden label gives up its mnemonic, so the key is free for the controls in view.
    if (auto* label = qobject_cast<QLabel*>(target)) {
        // Hiding a label twice is harmless: the second time its buddy is already null, so the
        // stored one is not overwritten.
        if (hidden && label->buddy()) {
            m_hiddenBuddies.insert(label, label->buddy());
            label->setBuddy(nullptr);
        } else if (!hidden && m_hiddenBuddies.contains(label)) {
            // Taking the entry out lets a later hide store the buddy afresh. If the field was
            // destroyed meanwhile, its QPointer is null and the label simply gets no buddy.
            label->setBuddy(m_hiddenBuddies.take(label));
        }
    }
}

void WidgetsToolkit::setTextColor(Control control, TextColor color)
{
    QWidget* target = widget(control);
    if (!target)
        return;
    const QColor qcolor =
        QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                         static_cast<float>(color.blue));
    QPalette palette = target->palette();
    // Fields draw their text with the Text role and labels with WindowText, so both are set and
    // the caller need not know the kind.
    palette.setColor(QPalette::Text, qcolor);
    palette.setColor(QPalette::WindowText, qcolor);
    target->setPalette(palette);
}

void WidgetsToolkit::setWarning(Control control, bool warning)
{
    QWidget* target = widget(control);
    if (!target)
        return;
    // Kept for false as well as true: a control put back to normal also holds an explicit colour,
    // which paletteChanged must renew.
    m_warnings.insert(control, warning);
    QPalette palette = target->palette();
    // Back to the window's colour, whatever it is now.
    const QColor colour = warning ? warningColour(m_window.palette())
                                  : m_window.palette().color(QPalette::WindowText);
    palette.setColor(QPalette::WindowText, colour);
    target->setPalette(palette);
}

void WidgetsToolkit::paletteChanged()
{
    for (auto control = m_warnings.cbegin(); control != m_warnings.cend(); ++control)
        setWarning(control.key(), control.value());
}

void WidgetsToolkit::selectPage(int index)
{
    m_tabView.setCurrentIndex(index);
}

// Each call adds a connection, so calling it twice for one control would report every event twice.
void WidgetsToolkit::listenForEvents(Control control)
{
    if (control == Control::tabView) {
        QObject::connect(&m_tabView, &QTabWidget::currentChanged, &m_tabView, [this](int index) {
            QWidget* page = m_tabView.widget(index);
            // The new page is matched by widget rather than by index, so the report stays right
            // whatever the order of the tabs.
            for (const Control item : {Control::tviSupplied, Control::tviCustom}) {
                if (page && page == widget(item) && m_pageSelected)
                    m_pageSelected(item);
            }
        });
        return;
    }
    // Only user edits count, not text the logic puts into the field.
    if (auto* field = qobject_cast<QLineEdit*>(widget(control))) {
        QObject::connect(field, &QLineEdit::textEdited, field, [this, control] {
            if (m_fieldEdited)
                m_fieldEdited(control);
        });
    }
}

void WidgetsToolkit::appendToLogView(const QString& text)
{
    if (m_logLines)
        m_logLines->append(text);
}

void WidgetsToolkit::clearLogView()
{
    if (m_logLines)
        m_logLines->clear();
}

void WidgetsToolkit::markLastLogLine(const QString& key, const LogLineMark& mark)
{
    if (m_logLines)
        m_logLines->markLast(key, mark);
}

void WidgetsToolkit::markLogLine(const QString& key, const LogLineMark& mark)
{
    if (m_logLines)
        m_logLines->mark(key, mark);
}

void WidgetsToolkit::showAlert(const QString& message, const QString& informative)
{
    QMessageBox box(QMessageBox::Information, m_window.windowTitle(), message, QMessageBox::Ok,
                    &m_window);
    box.setInformativeText(informative);
    // Blocks the caller until the box is closed, while its nested event loop keeps timers and
    // other events running.
    box.exec();
}

std::optional<QString> WidgetsToolkit::clipboardText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // No value means the clipboard holds something other than text, such as an image; that differs
    // from a text that is empty.
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void WidgetsToolkit::setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void WidgetsToolkit::startTimer(std::chrono::milliseconds interval, TimerKind kind,
                                std::function<void()> action)
{
    startQtTimer(&m_window, interval, kind, std::move(action));
}

void WidgetsToolkit::reportChange(Control control)
{
    // Changes made before setChangeReceiver is called are dropped, not queued.
    if (m_changed)
        m_changed(control);
}

// Replaces both receivers together; an empty function silences its kind of event.
void WidgetsToolkit::setEventReceivers(std::function<void(Control)> fieldEdited,
                                       std::function<void(Control)> pageSelected)
{
    m_fieldEdited = std::move(fieldEdited);
    m_pageSelected = std::move(pageSelected);
}
