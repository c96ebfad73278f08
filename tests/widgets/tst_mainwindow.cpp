// SPDX-License-Identifier: MIT
#include "widgets/aboutbox.h"
#include "widgets/fixedpitchfont.h"
#include "widgets/helpdialog.h"
#include "widgets/loglines.h"
#include "widgets/mainwindow.h"
#include "widgets/warningcolour.h"
#include "widgetstestmain.h"
#include "window/forwardingfields.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Drives the main window's widgets without a relay behind them. Tests that need a window build
// their own, act on it through its toolkit, a RelayStatus or key events, and read the result back
// from widget properties, the accessibility interface, the clipboard or grabbed images. Status
// text and layout can arrive later than the call that caused them, so such checks wait, while a
// modal box is handled by a timer queued before the click that opens it. Style, font, clipboard
// and application version belong to the process and outlive a single test.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyControlIsBoundByName();
    void layoutDefaults();
    void toolkitOperationsReachTheWidgets();
    void logViewAppendsAndClears();
    void logViewKeepsTheNewestLinesInFixedWidth();
    void logLinesShowTheirCallsMarkBesideUnchangedText();
    void chosenLogLinesAreCopied();
    void longLogLinesShowWhole();
    void aFloodOfLogLinesIsDrawnAtAPaceAndEndsDrawn();
    void aProportionalDesktopFontGivesWayToAnInstalledFixedOne();
    void labelsNameTheirFields();
    void controlsAreAnnouncedByTheirRoles();
    void tabStopsAreNamedAndFollowTheView();
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once
    // per row, so the two names have to change together.
    void fitsASmallScreen_data();
    void fitsASmallScreen();
    void statusLinesThatComeLaterShowWhole();
    void failingDeliveriesMarkTheTitle();
    void warningsReadInLightAndDarkPalettes_data();
    void warningsReadInLightAndDarkPalettes();
    void statusChangesReachScreenReaders();
    void aFloodOfChangesIsShownAtAPaceAndEndsShown();
    void mnemonicsAreUniqueInEachState();
    void hiddenLabelGivesUpItsMnemonic();
    void aboutBoxShowsAndCopiesThePaths();
    void aboutBoxTellsOfQt();
    void f1ShowsTheHelp();
    void emptyLogSaysWhatToDo();
};

namespace {

// A status area with every line it can have, several of them long.
void fillStatus(RelayStatus& status)
{
    // A new kind of status line belongs here as well: the small-screen and tab-stop tests rely on
    // this being the fullest status area there is.
    status.notListening(3520, u"The address is protected"_s);
    status.recordReceived(u"01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE"_s);
    status.delivered({false, 0, {}, u"Connection refused"_s});
    status.callLogFailed(u"database is locked (a row could not be written)"_s);
    status.credentialsInTheClear(u"pos.example"_s);
    status.note(u"Test not sent: the supplied URL has no \"?\""_s, true);
}

// Whether narrow and wide characters take the same room in `font`, as the user sees it.
bool columnsLineUp(const QFont& font)
{
    // Ten of each letter are measured, so a difference of one pixel per letter shows as ten. The
    // font's own claim to be fixed-pitch is not consulted.
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(u"iiiiiiiiii"_s) == metrics.horizontalAdvance(u"WWWWWWWWWW"_s);
}

// The fixed-pitch family that the window's package brings.
bool fixedFontInstalled()
{
    // Tests that depend on the family check this first, so a machine without it fails with the
    // package to install rather than with a puzzling width.
    return QFontDatabase::families().contains(u"DejaVu Sans Mono"_s);
}

// The mnemonic letter of a text ("Clear &log": L); nothing without one.
std::optional<QChar> mnemonic(const QString& text)
{
    // The loop ends one short of the last character so that text[i + 1] exists; an ampersand at
    // the very end therefore counts as no mnemonic.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            // Qt shows a doubled ampersand as a plain one, so both are passed over: "Q&&A &now"
            // yields N, not A.
            if (text[i + 1] == u'&') {
                ++i;
                continue;
            }
            // Upper case makes "&log" and "&Load" claim the same key, as they do on the keyboard.
            return text[i + 1].toUpper();
        }
    }
    return std::nullopt;
}

// Every mnemonic in force in the window as it stands: the visible buttons, check boxes and
// radios, the labels that lead to a field, and the tabs. Fails the test for a button without one.
QMultiMap<QChar, QString> mnemonicsInForce(const MainWindow& window)
{
    // A multimap keeps every claimant of a letter; a plain map would drop one of two and hide the
    // very clash the caller looks for.
    QMultiMap<QChar, QString> claimed;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // A widget in a window that is not shown, or on a tab page that is not current, is not
        // visible, so the caller has to show the window and choose the page first. Buttons
        // directly inside a tab bar are the bar's own, such as its scroll arrows, and would be
        // reported as lacking a mnemonic.
        if (!button->isVisible() || qobject_cast<QTabBar*>(button->parentWidget()))
            continue;
        const std::optional<QChar> key = mnemonic(button->text());
        // QFAIL ends in a bare return, which a function with a return value cannot use. Calling
        // qFail directly records the failure and lets the walk go on to the next button.
        if (!key)
            QTest::qFail(qPrintable(u"no mnemonic: "_s + button->objectName()), __FILE__, __LINE__);
        else
            claimed.insert(*key, button->objectName());
    }
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // A label's mnemonic works through its buddy, so a label without one claims no key, and
        // one with a buddy but no letter is passed over without failing.
        if (label->isVisible() && label->buddy())
            if (const std::optional<QChar> key = mnemonic(label->text()))
                claimed.insert(*key, label->objectName());
    }
    auto* tabs = window.findChild<QTabWidget*>(u"tabView"_s);
    // Every tab counts whichever page is current, since the tab captions stay on screen on both
    // pages.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        const std::optional<QChar> key = mnemonic(tabs->tabText(tab));
        if (!key)
            QTest::qFail("a tab without a mnemonic", __FILE__, __LINE__);
        else
            claimed.insert(*key, tabs->tabText(tab));
    }
    return claimed;
}

// What a screen reader says a control is called: its name, or for a tab bar the name of the
// tab that has the focus.
QString spokenName(QWidget* widget)
{
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
    // An empty result stands both for a widget without an accessible interface and for one whose
    // interface has no name; the tab-stop test reports the two alike as unnamed.
    if (!control)
        return {};
    QString name = control->text(QAccessible::Name);
    if (name.isEmpty() && control->focusChild())
        name = control->focusChild()->text(QAccessible::Name);
    return name;
}

// The style and font of the application, put back when this goes.
class StyleAndFont
{
public:
    // An empty style or a point size of 0 leaves that setting as the desktop has it. Make this
    // before the window, so that the window is built under the chosen appearance and is gone again
    // before the old one is put back.
    StyleAndFont(const QString& style, int pointSize)
        : m_style(QApplication::style()->name()), m_font(QApplication::font())
    {
        if (!style.isEmpty())
            QApplication::setStyle(QStyleFactory::create(style));
        if (pointSize > 0) {
            QFont font = m_font;
            font.setPointSize(pointSize);
            QApplication::setFont(font);
        }
    }
    ~StyleAndFont()
    {
        QApplication::setStyle(QStyleFactory::create(m_style));
        QApplication::setFont(m_font);
    }

private:
    // Kept as a name and not as a pointer: the application owns its style and deletes it when
    // another is set, so the old one has to be created anew.
    const QString m_style;
    const QFont m_font;
};

QStringList claimedTwice(const QMultiMap<QChar, QString>& claimed)
{
    // Each clash becomes one text holding the letter and all its claimants, so comparing the
    // result with an empty list prints the culprits when a test fails.
    QStringList twice;
    for (const QChar key : claimed.uniqueKeys())
        if (claimed.count(key) > 1)
            twice.append(QString(key) + u": "_s + QStringList(claimed.values(key)).join(u", "_s));
    return twice;
}

} // namespace

void TestMainWindow::everyControlIsBoundByName()
{
    MainWindow window;
    // The fixed number makes any change to the list of controls show up here; whoever adds or
    // removes a control has to change it too.
    QCOMPARE(allControls.size(), size_t(64));
    QStringList missing;
    for (const Control control : window.toolkit().missingControls())
        missing.append(controlName(control));
    // This has to come before the loop below, which dereferences the widget of each control.
    // QCOMPARE leaves the test when a name is missing, and prints the names that are.
    QCOMPARE(missing, QStringList());
    for (const Control control : allControls)
        QCOMPARE(window.toolkit().widget(control)->objectName(), controlName(control));
    QVERIFY(window.findChild<QWidget*>(u"btnPaste"_s));
    QVERIFY(window.findChild<QWidget*>(u"btnClearLog"_s));
}

void TestMainWindow::layoutDefaults()
{
    // No controller is made here, so what is checked are the window's own starting values.
    MainWindow window;
    auto* password = qobject_cast<QLineEdit*>(window.toolkit().widget(Control::tbPassword));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    auto* app = qobject_cast<QComboBox*>(window.toolkit().widget(Control::cbApp));
    // findText gives -1 for a text that is not in the list, and 0 is a valid first place, hence
    // the comparison with >= 0.
    QVERIFY(app->findText(u"App not listed"_s) >= 0);
    QVERIFY(app->findText(u"Marlix POS"_s) >= 0);
    QVERIFY(!window.toolkit().isOn(Control::rbIgnoreChannelExceeds));
    // The controller, not the toolkit, keeps the radio pairs exclusive.
    for (const Control radio : {Control::rbPastedUrl, Control::rbCustomUrl, Control::rbBasicUnit,
                                Control::rbDeluxeUnit, Control::rbIgnoreChannelExceeds})
        QVERIFY(!qobject_cast<QRadioButton*>(window.toolkit().widget(radio))->autoExclusive());
    // The order of the pages matters beyond this test: selectPage and setCurrentIndex take 0 for
    // the supplied URL and 1 for the custom one.
    QCOMPARE(window.toolkit().widget(Control::tviSupplied),
             qobject_cast<QTabWidget*>(window.toolkit().widget(Control::tabView))->widget(0));
    QCOMPARE(window.toolkit().widget(Control::tviCustom),
             qobject_cast<QTabWidget*>(window.toolkit().widget(Control::tabView))->widget(1));
}

void TestMainWindow::toolkitOperationsReachTheWidgets()
{
    MainWindow window;
    Toolkit& toolkit = window.toolkit();
    toolkit.setText(Control::tbServer, u"http://host/in"_s);
    QCOMPARE(qobject_cast<QLineEdit*>(window.toolkit().widget(Control::tbServer))->text(),
             u"http://host/in"_s);
    toolkit.setText(Control::lbGeneratedUrl, u"http://host/in?l=%Line"_s);
    QCOMPARE(toolkit.text(Control::lbGeneratedUrl), u"http://host/in?l=%Line"_s);
    // The box has to take a name given as free text and hand back the same name, as for an
    // application typed in by hand.
    toolkit.setText(Control::cbApp, u"Something else"_s);
    QCOMPARE(toolkit.text(Control::cbApp), u"Something else"_s);

    // Both radios of a pair are switched on and both have to stay on. If the toolkit or the
    // widgets enforced the choice, the second call would clear the first.
    toolkit.setOn(Control::rbPastedUrl, true);
    toolkit.setOn(Control::rbCustomUrl, true);
    QVERIFY(toolkit.isOn(Control::rbPastedUrl) && toolkit.isOn(Control::rbCustomUrl));
    toolkit.setOn(Control::ckbUseAuth, true);
    QVERIFY(toolkit.isOn(Control::ckbUseAuth));

    toolkit.setEnabled(Control::btnGenerateUrl, false);
    QVERIFY(!window.toolkit().widget(Control::btnGenerateUrl)->isEnabled());
    // isHidden tells of the widget's own flag. The window is never shown in this test, so
    // isVisible would be false for every widget and prove nothing.
    toolkit.setHidden(Control::tbCustNumber, true);
    QVERIFY(window.toolkit().widget(Control::tbCustNumber)->isHidden());

    // The colour is read from WindowText, the palette role a label draws its text with, and just
    // its red part is compared.
    toolkit.setTextColor(Control::lbGeneratedUrl, urlStaleColor);
    QCOMPARE(window.toolkit()
                 .widget(Control::lbGeneratedUrl)
                 ->palette()
                 .color(QPalette::WindowText)
                 .red(),
             239);

    toolkit.selectPage(1);
    QCOMPARE(qobject_cast<QTabWidget*>(window.toolkit().widget(Control::tabView))->currentIndex(),
             1);
}

void TestMainWindow::logViewAppendsAndClears()
{
    MainWindow window;
    Toolkit& toolkit = window.toolkit();
    // Callers end each line with CR LF; the rows of the view hold the text without it.
    toolkit.appendToLogView(u"first\r\n"_s);
    toolkit.appendToLogView(u"second\r\n"_s);
    auto* log = qobject_cast<QListView*>(window.toolkit().widget(Control::stv_log));
    // shownLines gives an empty list for a null view as well, so it is this comparison, not the
    // empty one after clearing, that shows the log view was found.
    QCOMPARE(shownLines(log), (QStringList{u"first"_s, u"second"_s}));
    toolkit.clearLogView();
    QCOMPARE(shownLines(log), QStringList());
}

void TestMainWindow::logViewKeepsTheNewestLinesInFixedWidth()
{
    MainWindow window;
    Toolkit& toolkit = window.toolkit();
    for (int line = 1; line <= 5010; ++line)
        toolkit.appendToLogView(u"line %1\r\n"_s.arg(line));
    auto* log = qobject_cast<QListView*>(window.toolkit().widget(Control::stv_log));
    const QStringList lines = shownLines(log);
    QCOMPARE(lines.size(), 5000);
    QCOMPARE(lines.first(), u"line 11"_s);
    QCOMPARE(lines.last(), u"line 5010"_s);
    QVERIFY2(fixedFontInstalled(), "fonts-dejavu-core is missing (scripts/install-deps)");
    // QFontInfo describes the font that is really in use, where QFont would repeat what was asked
    // for. The measured widths on the next line confirm it with actual letters.
    QVERIFY(QFontInfo(log->font()).fixedPitch());
    QVERIFY(columnsLineUp(log->font()));
}

void TestMainWindow::logLinesShowTheirCallsMarkBesideUnchangedText()
{
    MainWindow window;
    window.show();
    Toolkit& toolkit = window.toolkit();
    auto* log = qobject_cast<QListView*>(window.toolkit().widget(Control::stv_log));
    const QString record = u"01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE"_s;
    toolkit.appendToLogView(record + u"\r\n"_s);
    // The key is tied to whichever line is last at this moment, so marking has to follow its own
    // append before another line is added.
    toolkit.markLastLogLine(u"call-1"_s, {u"Sent to the service; no answer yet."_s, false});
    toolkit.appendToLogView(u"01 N             06/18 10:30:45\r\n"_s);
    toolkit.markLastLogLine(u"call-2"_s, {u"Not forwarded: the supplied URL is empty."_s, true});
    // By now call-1 is no longer the last line, so it has to be found by its key; the new mark
    // replaces the earlier one.
    toolkit.markLogLine(u"call-1"_s, {u"Not delivered: Connection refused."_s, true});
    // A key no line has (a test send, a call of an earlier run) marks nothing.
    toolkit.markLogLine(u"elsewhere"_s, {u"Delivered."_s, false});

    // A list draws its rows on the Base colour and not on the Window colour, so the expected
    // warning colour is worked out against Base.
    const QColor warning = warningColourOn(log->palette().color(QPalette::Base));
    // Plain model indexes stay good only while no row is removed. They serve up to the clearing of
    // the log further down; after it, rows are looked up afresh.
    const QModelIndex first = log->model()->index(0, 0);
    const QModelIndex second = log->model()->index(1, 0);
    QCOMPARE(shownLines(log), (QStringList{record, u"01 N             06/18 10:30:45"_s}));
    QCOMPARE(first.data(Qt::ForegroundRole).value<QColor>(), warning);
    QCOMPARE(first.data(Qt::AccessibleDescriptionRole).toString(),
             u"Not delivered: Connection refused."_s);
    QCOMPARE(first.data(Qt::ToolTipRole).toString(), u"Not delivered: Connection refused."_s);
    QCOMPARE(second.data(Qt::AccessibleDescriptionRole).toString(),
             u"Not forwarded: the supplied URL is empty."_s);

    // A screen reader reads each line by its text, and its mark with it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(log);
    QVERIFY(list);
    QStringList read;
    // The accessible children of an item view can include header cells beside the rows, so those
    // are left out by role before the texts are compared.
    for (int child = 0; child < list->childCount(); ++child) {
        QAccessibleInterface* line = list->child(child);
        if (line && line->role() != QAccessible::ColumnHeader &&
            line->role() != QAccessible::RowHeader)
            read.append(line->text(QAccessible::Name) + u" / "_s +
                        line->text(QAccessible::Description));
    }
    QCOMPARE(read, (QStringList{record + u" / Not delivered: Connection refused."_s,
                                u"01 N             06/18 10:30:45 / Not forwarded: the supplied "
                                u"URL is empty."_s}));

    // Delivered at last: no warning colour, the words say so.
    toolkit.markLogLine(u"call-1"_s,
                        {u"Delivered: the service answered with status 200."_s, false});
    // With no value for this role the view falls back to the palette's text colour, so an invalid
    // variant is what "no warning" means here.
    QVERIFY(!first.data(Qt::ForegroundRole).isValid());
    QCOMPARE(first.data(Qt::AccessibleDescriptionRole).toString(),
             u"Delivered: the service answered with status 200."_s);
    QCOMPARE(first.data().toString(), record);

    // Lines that went at the top, or were cleared, are not marked again.
    toolkit.clearLogView();
    // The new line takes row 0, where call-1 used to be. If clearing left the old key behind, the
    // next call would put that call's mark on this line.
    toolkit.appendToLogView(u"next\r\n"_s);
    toolkit.markLogLine(u"call-1"_s, {u"Not delivered: refused."_s, true});
    QVERIFY(!log->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).isValid());
    // Together with "next" this makes maxLines + 1 lines, so one has gone at the top and the rows
    // have shifted. The mark set afterwards still has to land on the last row, maxLines - 1.
    for (int line = 0; line < LogLines::maxLines; ++line)
        toolkit.appendToLogView(u"line %1\r\n"_s.arg(line));
    toolkit.markLastLogLine(u"newest"_s, {u"Not delivered: refused."_s, true});
    QCOMPARE(log->model()->rowCount(), LogLines::maxLines);
    QCOMPARE(log->model()->index(LogLines::maxLines - 1, 0).data(Qt::AccessibleDescriptionRole),
             QVariant(u"Not delivered: refused."_s));
}

void TestMainWindow::chosenLogLinesAreCopied()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Toolkit& toolkit = window.toolkit();
    for (const QString& line : {u"first"_s, u"second"_s, u"third"_s})
        toolkit.appendToLogView(line + u"\r\n"_s);
    auto* log = qobject_cast<QListView*>(window.toolkit().widget(Control::stv_log));
    log->setFocus();
    // The third line is chosen before the first on purpose: the copy has to follow the order on
    // screen, not the order of choosing, with a line feed between lines and none at the end.
    log->selectionModel()->select(log->model()->index(2, 0), QItemSelectionModel::Select);
    log->selectionModel()->select(log->model()->index(0, 0), QItemSelectionModel::Select);
    QTest::keySequence(log, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"first\nthird"_s);
    QTest::keySequence(log, QKeySequence::SelectAll);
    QTest::keySequence(log, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"first\nsecond\nthird"_s);
}

void TestMainWindow::longLogLinesShowWhole()
{
    MainWindow window;
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Toolkit& toolkit = window.toolkit();
    auto* log = qobject_cast<QListView*>(window.toolkit().widget(Control::stv_log));
    // Short line-status records first and last, call records longer than the view is wide
    // between them.
    const QString shortLine = u"01 N             06/18 10:30:45"_s;
    const QString longLine =
        u"01 I S 0000 G A1 01/01 12:00 PM 555-0100       A CALLER WITH A VERY LONG NAME"_s +
        u" AND MORE"_s.repeated(6);
    toolkit.appendToLogView(shortLine + u"\r\n"_s);
    // Lets the view lay itself out while it holds just the short line. A width remembered from
    // that moment would cut off the long lines that follow.
    QCoreApplication::processEvents();
    for (int line = 0; line < 29; ++line)
        toolkit.appendToLogView(longLine + u"\r\n"_s);
    QCoreApplication::processEvents();
    toolkit.appendToLogView(shortLine + u"\r\n"_s);
    // The view may lay out its rows later than they are added, so this waits until the content is
    // wider than the view before the rows are measured.
    QTRY_VERIFY(log->horizontalScrollBar()->maximum() > 0);
    const int needed = log->fontMetrics().horizontalAdvance(longLine);
    // Row 0 and row 30 are the short records, rows 1 and 29 the first and last of the 29 long
    // ones. The short rows too have to be as wide as the longest text.
    for (const int row : {0, 1, 29, 30}) {
        const QRect rect = log->visualRect(log->model()->index(row, 0));
        QVERIFY2(rect.width() >= needed,
                 qPrintable(u"row %1: %2 < %3"_s.arg(row).arg(rect.width()).arg(needed)));
    }
    // The newest is in view.
    QVERIFY(log->viewport()->rect().intersects(log->visualRect(log->model()->index(30, 0))));
}

void TestMainWindow::aProportionalDesktopFontGivesWayToAnInstalledFixedOne()
{
    QVERIFY2(fixedFontInstalled(), "fonts-dejavu-core is missing (scripts/install-deps)");
    // A desktop whose fixed font is in truth a proportional one, as where the family it names
    // is not installed.
    const QFont proportional(u"DejaVu Sans"_s, 13);
    // Confirms the premise: if this family had letters of equal width on the machine, the rest of
    // the test would pass without showing anything.
    QVERIFY(!columnsLineUp(proportional));
    const QFont chosen = fixedPitchFont(proportional);
    QVERIFY(columnsLineUp(chosen));
    // The replacement changes the family but has to keep the size the desktop asked for.
    QCOMPARE(chosen.pointSize(), 13);
    // A fixed one is kept as it is.
    QCOMPARE(fixedPitchFont(chosen), chosen);
}

void TestMainWindow::labelsNameTheirFields()
{
    MainWindow window;
    const QList<std::pair<QString, Control>> labels = {{u"lbApp"_s, Control::cbApp},
                                                       {u"lbApplyCustNum"_s, Control::tbCustNumber},
                                                       {u"lbSuppliedUrl"_s, Control::tbSuppliedUrl},
                                                       {u"lbServer"_s, Control::tbServer},
                                                       {u"lbUser"_s, Control::tbUserName},
                                                       {u"lbPassword"_s, Control::tbPassword}};
    for (const auto& [name, field] : labels) {
        auto* label = window.findChild<QLabel*>(name);
        QVERIFY2(label, qPrintable(name));
        // The buddy link does two jobs in Qt: the label's mnemonic moves the focus to the field,
        // and the label's text serves as the field's accessible name.
        QCOMPARE(label->buddy(), window.toolkit().widget(field));
        // A mnemonic reaches the field from the keyboard.
        QVERIFY2(label->text().contains(u'&'), qPrintable(name));
    }
    // Going through the table of forwarding fields covers a row added to it later without a change
    // here.
    for (const ForwardingField& row : forwardingFields) {
        auto* caption = qobject_cast<QLabel*>(window.toolkit().widget(row.caption));
        QCOMPARE(caption->buddy(), window.toolkit().widget(row.parameterField));
    }
    // These have no label leading to them, so a screen reader depends on a name set on the widget
    // itself.
    for (const Control unlabelled :
         {Control::stv_log, Control::lbGeneratedUrl, Control::lbTested, Control::lbTestedSupplied,
          Control::lbTestOutcome, Control::lbTestOutcomeSupplied})
        QVERIFY2(!window.toolkit().widget(unlabelled)->accessibleName().isEmpty(),
                 qPrintable(controlName(unlabelled)));
}

void TestMainWindow::controlsAreAnnouncedByTheirRoles()
{
    MainWindow window;
    window.show();
    // Radios are radios, though the relay keeps their pairs exclusive itself.
    for (const Control control : {Control::rbPastedUrl, Control::rbCustomUrl, Control::rbBasicUnit,
                                  Control::rbDeluxeUnit, Control::rbIgnoreChannelExceeds}) {
        auto* radio = qobject_cast<QRadioButton*>(window.toolkit().widget(control));
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(radio);
        QVERIFY(spoken);
        QCOMPARE(spoken->role(), QAccessible::RadioButton);
        // The ampersand that marks the mnemonic is not part of the spoken name, so it is removed
        // from the caption before comparing.
        QCOMPARE(spoken->text(QAccessible::Name), QString(radio->text()).remove(u'&'));
        QVERIFY(spoken->state().checkable);
        // The accessible state is made of bit-fields, which cannot be bound to the references
        // QCOMPARE takes; the conversion gives it a plain bool.
        QCOMPARE(bool(spoken->state().checked), radio->isChecked());
    }
    // A screen reader's action works as a click: the custom URL is chosen with its page.
    QAccessibleInterface* custom =
        QAccessible::queryAccessibleInterface(window.toolkit().widget(Control::rbCustomUrl));
    // Off to begin with, so that the checked state after the action can have come from the action
    // alone.
    QVERIFY(!custom->state().checked);
    QVERIFY(custom->actionInterface());
    QVERIFY(custom->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    custom->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(custom->state().checked);
    QVERIFY(window.toolkit().isOn(Control::rbCustomUrl));

    // The combo box is named by its label; its text is its value.
    QAccessibleInterface* app =
        QAccessible::queryAccessibleInterface(window.toolkit().widget(Control::cbApp));
    QCOMPARE(app->role(), QAccessible::ComboBox);
    QCOMPARE(app->text(QAccessible::Name), u"Point-of-sale application"_s);
    QCOMPARE(app->text(QAccessible::Value), u"App not listed"_s);
    // A new value has to change the spoken value and leave the name as it was, or a user would no
    // longer hear which field this is.
    window.toolkit().setText(Control::cbApp, u"Marlix POS"_s);
    QCOMPARE(app->text(QAccessible::Name), u"Point-of-sale application"_s);
    QCOMPARE(app->text(QAccessible::Value), u"Marlix POS"_s);
    // Its list and its field are still there to reach.
    QCOMPARE(app->childCount(), 2);
    // Asking for a child by index and for the index of that child have to agree, since a screen
    // reader moves through the tree both ways.
    for (int child = 0; child < app->childCount(); ++child)
        QCOMPARE(app->indexOfChild(app->child(child)), child);
}

void TestMainWindow::tabStopsAreNamedAndFollowTheView()
{
    MainWindow window;
    RelayStatus status;
    fillStatus(status);
    window.showStatus(status);
    // Shown by hand, because a hidden button is no tab stop and the end of the tab order is
    // checked below.
    window.resendButton().show();
    window.show();
    window.activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the walk would end at its
    // first step.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (const int page : {0, 1}) {
        window.toolkit().selectPage(page);
        QWidget* first = window.toolkit().widget(Control::rbPastedUrl);
        first->setFocus();
        QStringList unnamed;
        QList<QWidget*> stops;
        // Follows Tab from one focused widget to the next until it is back at the start. The limit
        // of 100 ends a walk that never returns; the focus is then not on the first widget, and
        // the comparison after the loop fails.
        for (QWidget* stop = first; stops.size() < 100;) {
            stops.append(stop);
            // The log list is the one scrolling widget meant to take the focus. Any other scroll
            // area reached by Tab is an extra stop and goes into the list of faults even if it has
            // a name.
            const bool pageOrStatusArea =
                qobject_cast<QAbstractScrollArea*>(stop) && !qobject_cast<QListView*>(stop);
            if (spokenName(stop).isEmpty() || pageOrStatusArea)
                unnamed.append(QString::fromLatin1(stop->metaObject()->className()) + u' ' +
                               stop->objectName());
            QTest::keyClick(stop, Qt::Key_Tab);
            stop = QApplication::focusWidget();
            if (!stop || stop == first)
                break;
        }
        QCOMPARE(unnamed, QStringList());
        QCOMPARE(QApplication::focusWidget(), first);
        // Below "Clear log", the row of retries and resends, then round to the top.
        const auto afterClearLog = stops.indexOf(window.findChild<QWidget*>(u"btnClearLog"_s)) + 1;
        // indexOf gives -1 for a button that was not reached, which becomes 0 here and is refused.
        // Otherwise exactly two stops have to remain: with 12 stops and "Clear log" at index 9, 10
        // + 2 equals 12.
        QVERIFY(afterClearLog > 0 && afterClearLog + 2 == stops.size());
        QCOMPARE(stops.at(afterClearLog), &window.retryForBox());
        QCOMPARE(stops.at(afterClearLog + 1), &window.resendButton());
    }
}

void TestMainWindow::fitsASmallScreen_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("pointSize");
    // The empty style and the size 0 tell StyleAndFont to change nothing, so this row runs with
    // whatever the machine uses.
    QTest::newRow("as the desktop has it") << QString() << 0;
    QTest::newRow("Fusion, 11 pt") << u"Fusion"_s << 11;
}

void TestMainWindow::fitsASmallScreen()
{
    QFETCH(QString, style);
    QFETCH(int, pointSize);
    // Declared before the window, so it is destroyed after it and the window never outlives the
    // style it was built under.
    const StyleAndFont appearance(style, pointSize);
    MainWindow window;
    RelayStatus status;
    fillStatus(status);
    window.showStatus(status);
    window.toolkit().selectPage(1); // the taller page
    const QSize minimum = window.minimumSizeHint();
    QVERIFY2(minimum.width() <= 640 && minimum.height() <= 480,
             qPrintable(u"%1 x %2"_s.arg(minimum.width()).arg(minimum.height())));
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A window cannot be made smaller than its minimum, so an exact match shows that the whole
    // content accepted this size.
    QCOMPARE(window.size(), QSize(640, 480));
    // The status area, every line of it, can be seen or scrolled to within the window, and the
    // log keeps some lines.
    auto* area = window.findChild<QScrollArea*>(u"statusArea"_s);
    QVERIFY(area->isVisible());
    // The area's own geometry is relative to its parent widget; mapping its corner gives a
    // rectangle that can be compared with the window's.
    const QRect inWindow(area->mapTo(&window, QPoint(0, 0)), area->size());
    QVERIFY2(window.rect().contains(inWindow) && inWindow.height() >= 40,
             qPrintable(u"%1,%2 %3 x %4"_s.arg(inWindow.x())
                            .arg(inWindow.y())
                            .arg(inWindow.width())
                            .arg(inWindow.height())));
    QVERIFY(window.toolkit().widget(Control::stv_log)->height() >= 40);
    // More status lines never make the window taller.
    status.note(u"another long note "_s.repeated(20), true);
    // Gives the new text the chance to be laid out, since a window pushed larger by it would not
    // show that before events are handled.
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), QSize(640, 480));
}

void TestMainWindow::statusLinesThatComeLaterShowWhole()
{
    MainWindow window;
    RelayStatus status;
    window.showStatus(status);
    window.resize(800, 680);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The lines of a first failed delivery, as the window shows them (five with the counts).
    status.listening(3520);
    status.recordReceived(u"01 I S 0000 G A1 01/01 12:00 PM 555-0100       JANE DOE"_s);
    status.delivered({false, 0, {}, u"Connection refused"_s});
    status.callLogFailed(u"disk full"_s);
    // Once the window is up, the area grows with its lines: none hides behind a scroll bar.
    auto* area = window.findChild<QScrollArea*>(u"statusArea"_s);
    auto* text = window.findChild<QLabel*>(u"lbRelayStatus"_s);
    // The window may write the status some time after the change. The call log failure was
    // reported last, so once its text is there the earlier lines are there too.
    QTRY_VERIFY(text->text().contains(u"disk full"_s));
    QCoreApplication::processEvents();
    // The label wraps, so the height it needs depends on the width it is given. The viewport is
    // the part of the area that is really seen.
    QVERIFY2(area->viewport()->height() >= text->heightForWidth(area->viewport()->width()),
             qPrintable(u"%1 px shown of %2"_s.arg(area->viewport()->height())
                            .arg(text->heightForWidth(area->viewport()->width()))));
    QVERIFY(!area->verticalScrollBar()->isVisible());
}

void TestMainWindow::failingDeliveriesMarkTheTitle()
{
    MainWindow window;
    RelayStatus status;
    window.showStatus(status);
    QCOMPARE(window.windowTitle(), u"cidrelay"_s);
    // The title is compared without waiting: unlike the text of the status area, it has to follow
    // the status within the same call.
    status.delivered({false, 0, {}, u"Connection refused"_s});
    QCOMPARE(window.windowTitle(), u"⚠ cidrelay"_s);
    status.delivered({true, 500, std::chrono::milliseconds(3), {}});
    QCOMPARE(window.windowTitle(), u"⚠ cidrelay"_s); // an error status is no delivery either
    status.delivered({true, 200, std::chrono::milliseconds(3), {}});
    QCOMPARE(window.windowTitle(), u"cidrelay"_s);
}

void TestMainWindow::warningsReadInLightAndDarkPalettes_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    // By the usual WCAG formula white and 0x1e1e1e have a contrast of about 16.7:1. One colour at
    // 4.5:1 from both would need 4.5 x 4.5 = 20.25:1 between them, so no single warning colour can
    // pass all four rows.
    QTest::newRow("light") << QColor(0xef, 0xef, 0xef) << QColor(Qt::black);
    QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("dark") << QColor(0x35, 0x35, 0x35) << QColor(Qt::white);
    QTest::newRow("black") << QColor(0x1e, 0x1e, 0x1e) << QColor(0xdd, 0xdd, 0xdd);
}

void TestMainWindow::warningsReadInLightAndDarkPalettes()
{
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    MainWindow window;
    RelayStatus status;
    // The failure is reported before the window is given the status, so it has to show what
    // already happened and not just later changes.
    status.delivered({false, 0, {}, u"Connection refused"_s});
    window.showStatus(status);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    window.setPalette(palette);
    // The failure is drawn in the colour chosen for this palette, readable on it (4.5:1 is
    // the contrast asked of ordinary text).
    const QString html = window.findChild<QLabel*>(u"lbRelayStatus"_s)->text();
    const QColor warning = warningColour(palette);
    // The colour stands inside the label's rich text, which a change of palette alone does not
    // alter. The palette was set after the status was shown, so the window has to write the text
    // again to pass.
    QVERIFY2(html.contains(u"color:%1"_s.arg(warning.name())), qPrintable(html));
    QVERIFY2(contrastRatio(warning, background) >= 4.5,
             qPrintable(QString::number(contrastRatio(warning, background))));
    // A test's failure beside its button is drawn in it too, also when the palette changes
    // after it was shown, and its success in the text colour.
    Toolkit& toolkit = window.toolkit();
    auto* outcome = qobject_cast<QLabel*>(window.toolkit().widget(Control::lbTestOutcome));
    toolkit.setWarning(Control::lbTestOutcome, true);
    QCOMPARE(outcome->palette().color(QPalette::WindowText), warning);
    toolkit.setWarning(Control::lbTestOutcomeSupplied, false);
    auto* other = qobject_cast<QLabel*>(window.toolkit().widget(Control::lbTestOutcomeSupplied));
    QCOMPARE(other->palette().color(QPalette::WindowText), text);
    // A third palette, in a middle grey, set while the warning stands: the label has to take the
    // warning colour worked out for the new palette without setWarning being called again.
    window.setPalette(QPalette(QColor(0x80, 0x80, 0x80)));
    QCOMPARE(outcome->palette().color(QPalette::WindowText), warningColour(window.palette()));
}

void TestMainWindow::statusChangesReachScreenReaders()
{
    MainWindow window;
    RelayStatus status;
    window.showStatus(status);
    // What a screen reader reads of the status area follows every change (the window also
    // sends the accessibility events, which reach a screen reader only where one runs).
    auto* area = window.findChild<QLabel*>(u"lbRelayStatus"_s);
    QCOMPARE(area->accessibleName(), u"Relay status"_s);
    status.recordReceived(u"01 I S 0000 G A1 01/01 12:00 PM 555-0100 JANE DOE"_s);
    // Waits, because the text may be written after the change. The caller's name appears nowhere
    // else, so finding it shows that this record arrived.
    QTRY_VERIFY(area->accessibleDescription().contains(u"JANE DOE"_s));
    status.delivered({false, 0, {}, u"Connection refused"_s});
    QTRY_VERIFY2(area->accessibleDescription().contains(u"failed: Connection refused"_s),
                 qPrintable(area->accessibleDescription()));
    // The description has to be the complete plain text of the status, with none of the markup the
    // label uses for colour.
    QCOMPARE(area->accessibleDescription(), window.statusText());
}

void TestMainWindow::aFloodOfChangesIsShownAtAPaceAndEndsShown()
{
    // 500 records back to back, each changing the status twice: the area is written and
    // announced at most once as they come (at the first change, when the last writing is
    // older than the interval) and once more for all that came after, which the area then
    // shows whole; the title followed every change.
    MainWindow window;
    RelayStatus status;
    window.showStatus(status);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* area = window.findChild<QLabel*>(u"lbRelayStatus"_s);
    // The spy is set up after the status was first shown, so that first writing is not counted.
    const QSignalSpy written(&window, &MainWindow::statusShown);
    for (int i = 0; i < 500; ++i) {
        status.recordReceived(u"01 I S 0000 G A1 01/01 12:00 PM 555-0100 CALLER %1"_s.arg(i));
        // Records 0 to 498 are answered with status 200 and record 499 alone fails. The warning in
        // the title and in the text therefore proves that the last change was not lost.
        status.delivered({i != 499, i == 499 ? 0 : 200, std::chrono::milliseconds(3),
                          i == 499 ? u"Connection refused"_s : QString()});
    }
    QCOMPARE(window.windowTitle(), u"⚠ cidrelay"_s);
    // The loop above never returns to the event loop, so a writing put off to a timer cannot have
    // run yet. This count holds just what was written directly.
    const qsizetype whileTheyCame = written.size();
    QVERIFY2(whileTheyCame <= 1, qPrintable(QString::number(whileTheyCame)));
    QTRY_VERIFY2(area->text().contains(u"CALLER 499"_s), qPrintable(area->text()));
    QVERIFY(area->text().contains(u"failed: Connection refused"_s));
    QCOMPARE(area->accessibleDescription(), window.statusText());
    // Exactly one more writing for everything held back: the 1000 changes lead to two writings at
    // most.
    QCOMPARE(written.size(), whileTheyCame + 1);
}

void TestMainWindow::mnemonicsAreUniqueInEachState()
{
    MainWindow window;
    // The window has to be on screen, as mnemonicsInForce counts visible buttons and labels.
    window.show();
    auto* tabs = qobject_cast<QTabWidget*>(window.toolkit().widget(Control::tabView));
    for (const int page : {0, 1}) {
        tabs->setCurrentIndex(page);
        // Two pages, with and without the customer number, with and without the resend button make
        // eight states. A letter may serve two controls if they are never visible together, so
        // each state is checked by itself.
        for (const bool customerNumber : {true, false}) {
            for (const Control control : customerNumberControls)
                window.toolkit().setHidden(control, !customerNumber);
            // "Resend…" shows while calls were not delivered.
            for (const bool resend : {true, false}) {
                window.resendButton().setVisible(resend);
                const QMultiMap<QChar, QString> claimed = mnemonicsInForce(window);
                // An empty collection has no clashes either, so without this check a window that
                // showed nothing would pass.
                QVERIFY(!claimed.isEmpty());
                QCOMPARE(claimedTwice(claimed), QStringList());
            }
        }
    }
}

void TestMainWindow::hiddenLabelGivesUpItsMnemonic()
{
    MainWindow window;
    window.show();
    auto* label = window.findChild<QLabel*>(u"lbApplyCustNum"_s);
    QWidget* field = window.toolkit().widget(Control::tbCustNumber);
    QCOMPARE(label->buddy(), field);
    window.toolkit().setHidden(Control::lbApplyCustNum, true);
    QCOMPARE(label->buddy(), nullptr);
    // The call does not say which field the label belongs to, so the link has to be remembered
    // while the label is hidden.
    window.toolkit().setHidden(Control::lbApplyCustNum, false);
    QCOMPARE(label->buddy(), field);
}

void TestMainWindow::aboutBoxShowsAndCopiesThePaths()
{
    // The version belongs to the application object and is read by aboutText, so it is set before
    // the text is made. It stays set for the tests that run later.
    QCoreApplication::setApplicationVersion(u"9.8.7"_s);
    const StoragePaths paths{u"/home/shop/.config/cidrelay/cidrelay.conf"_s,
                             u"/home/shop/Documents/database.sqlite"_s,
                             u"/home/shop/.local/state/cidrelay/deliveries.sqlite"_s};
    const QString text = aboutText(paths);
    for (const QString& part :
         {u"cidrelay 9.8.7"_s, u"MIT"_s, paths.settingsFile, paths.callLogFile,
          u"Delivery ledger: "_s + paths.deliveryLedgerFile})
        QVERIFY2(text.contains(part), qPrintable(part));
    // A relay without a ledger names none.
    QVERIFY(!aboutText({paths.settingsFile, paths.callLogFile, {}}).contains(u"ledger"_s));

    MainWindow window;
    window.setStoragePaths(paths);
    window.show();
    // Emptied first, so that text copied by an earlier test cannot pass for the paths.
    QGuiApplication::clipboard()->clear();
    QString shown;
    // The click on the About button does not return while the modal box is open, so the answer is
    // queued beforehand and runs in the box's own event loop.
    QTimer::singleShot(0, &window, [&shown] {
        QMessageBox* box = visibleMessageBox();
        // A failed check in here returns from the lambda alone. The test function goes on after
        // the click, and its comparison then finds an empty text.
        QVERIFY(box);
        shown = box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == u"&Copy paths"_s)
                button->click();
    });
    window.findChild<QPushButton*>(u"btnAbout"_s)->click();
    QCOMPARE(shown, text);
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.contains(paths.settingsFile) && copied.contains(paths.callLogFile) &&
                 copied.contains(paths.deliveryLedgerFile),
             qPrintable(copied));
}

void TestMainWindow::aboutBoxTellsOfQt()
{
    MainWindow window;
    window.show();
    QString aboutQtTitle;
    QTimer::singleShot(0, &window, [&aboutQtTitle, &window] {
        QMessageBox* about = visibleMessageBox();
        QVERIFY(about);
        QAbstractButton* aboutQt = nullptr;
        for (QAbstractButton* button : about->buttons())
            if (button->text() == u"About &Qt"_s)
                aboutQt = button;
        QVERIFY(aboutQt);
        // Qt's own box comes next; it is read and closed in turn.
        QTimer::singleShot(0, &window, [&aboutQtTitle] {
            QMessageBox* box = visibleMessageBox();
            QVERIFY(box);
            // visibleMessageBox returns the first visible box it finds, so the title is what tells
            // Qt's box from the window's own.
            aboutQtTitle = box->windowTitle();
            box->close();
        });
        aboutQt->click();
    });
    window.findChild<QPushButton*>(u"btnAbout"_s)->click();
    QCOMPARE(aboutQtTitle, u"About Qt"_s);
}

void TestMainWindow::f1ShowsTheHelp()
{
    const StoragePaths paths{u"/home/shop/.config/cidrelay/cidrelay.conf"_s,
                             u"/home/shop/Documents/database.sqlite"_s,
                             u"/home/shop/.local/state/cidrelay/deliveries.sqlite"_s};
    MainWindow window;
    window.setStoragePaths(paths);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The help is made on demand. Finding none now means that the one found after the key press
    // was opened by it.
    QVERIFY(!window.findChild<HelpDialog*>());
    // The key goes to a text field and not to the window, since F1 has to work while the user is
    // typing.
    QTest::keyClick(window.toolkit().widget(Control::tbSuppliedUrl), Qt::Key_F1);
    auto* help = window.findChild<HelpDialog*>();
    QVERIFY(help);
    QTRY_VERIFY(help->isVisible());
    // Each page, how to test, how to quit and where the files are.
    const QString text = help->plainText();
    for (const QString& part : {u"Supplied URL"_s, u"Custom URL"_s, u"Test supplied URL"_s,
                                u"Test built URL"_s, u"cidrelay-sim"_s, u"Ctrl+Q"_s,
                                paths.settingsFile, paths.callLogFile, paths.deliveryLedgerFile})
        QVERIFY2(text.contains(part), qPrintable(part));
    // It fits a screen of 640 x 480 with its frame.
    QVERIFY2(help->width() <= 600 && help->height() <= 440,
             qPrintable(u"%1 x %2"_s.arg(help->width()).arg(help->height())));
    // F1 again brings the same help forward.
    window.activateWindow();
    // The help dialog may have taken the activation, and a window shortcut needs its window
    // active, so this waits for the window to have it again.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    // One dialog after the second key press means the first was reused; a second copy would be
    // found here as another child of the window.
    QCOMPARE(window.findChildren<HelpDialog*>().size(), 1);
}

namespace {

// Counts the paint events of a widget.
struct Paints : QObject
{
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false passes the event on, so the view is really drawn and the counting
        // changes nothing.
        return false;
    }
};

} // namespace

void TestMainWindow::aFloodOfLogLinesIsDrawnAtAPaceAndEndsDrawn()
{
    // Lines as a flood brings them, each in a turn of the event loop of its own: the view is
    // drawn at most about once per tenth of a second while they come (each line drawn at once
    // before).
    MainWindow window;
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* log = qobject_cast<QListView*>(window.toolkit().widget(Control::stv_log));
    Paints paints;
    // A scroll area paints its content on the viewport, so a filter on the list itself would miss
    // the drawing of the lines.
    log->viewport()->installEventFilter(&paints);
    QElapsedTimer flood;
    flood.start();
    for (int line = 0; line < 200; ++line) {
        window.toolkit().appendToLogView(
            u"01 I S 0000 G A1 01/01 12:00 PM 555-0100 CALLER %1\r\n"_s.arg(line));
        // Without a turn of the event loop after every line, Qt would merge the updates into one
        // paint event and the pace would not be tested.
        QCoreApplication::processEvents();
    }
    // The number allowed grows with the time the flood took, so a slow machine does not fail: 450
    // ms gives 4 tenths and allows 6 drawings. The 2 extra cover the drawings at either end.
    const qint64 tenths = flood.elapsed() / 100;
    QVERIFY2(paints.count <= tenths + 2,
             qPrintable(u"%1 drawings in %2 ms"_s.arg(paints.count).arg(flood.elapsed())));
    // Drawing is never held for long, and the newest line is in view.
    QTRY_VERIFY(log->updatesEnabled());
    QCOMPARE(log->model()->rowCount(), 200);
    QTRY_VERIFY(
        log->viewport()->rect().contains(log->visualRect(log->model()->index(199, 0)).center()));
}

void TestMainWindow::emptyLogSaysWhatToDo()
{
    MainWindow window;
    auto* log = qobject_cast<QListView*>(window.toolkit().widget(Control::stv_log));
    LogLines& lines = *window.toolkit().logLines();
    const QString guidance = lines.emptyText();
    QVERIFY(guidance.contains(u"test"_s) && guidance.contains(u"F1"_s));
    // The guidance has to be a single line of text, with no line break of its own.
    QVERIFY(!guidance.contains(u'\n'));
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Shown while the log is empty: the empty log looks otherwise than a blank one.
    const QImage shown = log->viewport()->grab().toImage();
    // Taking the text away gives a picture of a log without guidance; the two pictures can differ
    // by the guidance alone.
    lines.setEmptyText({});
    const QImage blank = log->viewport()->grab().toImage();
    QVERIFY(shown != blank);
    // Put back before the call is added, so that clearing the log has the guidance to return to.
    // The last pictures have to match the first pixel for pixel.
    lines.setEmptyText(guidance);
    window.toolkit().appendToLogView(u"01 I S 0000 G A1 01/01 12:00 PM 555-0100 JANE DOE\r\n"_s);
    const QImage withCall = log->viewport()->grab().toImage();
    window.toolkit().clearLogView();
    QCOMPARE(log->viewport()->grab().toImage(), shown);
    QVERIFY(withCall != shown);
}

// The class with Q_OBJECT is defined in a source file, so the moc output is included right after
// this; without it the signal and slot code would be missing when linking.
CIDRELAY_WIDGETS_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
