// SPDX-License-Identifier: MIT
#include "widgets/helpdialog.h"

#include "widgets/windowplacement.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Fits a screen of 640 x 480 with the dialog's frame.
constexpr QSize preferredSize{560, 420};

} // namespace

// Builds the page from one fixed text and a list of the paths, which pathLines() gives one to a
// line. It needs no dialog, so the text can be had without opening one.
QString helpHtml(const StoragePaths& paths)
{
    QString files;
    // Escaped because a path may hold `&` or `<`, which would otherwise be read as markup: "a&b"
    // goes in as "a&amp;b" and is shown as "a&b".
    for (const QString& line : pathLines(paths).split(u'\n'))
        files += u"<li>%1</li>"_s.arg(line.toHtmlEscaped());
    // arg() fills in only a `%` followed by a digit, so %Line, %Phone and %Name stay as they are
    // and %1 near the end takes the list. A `%` before a digit added to this text would be taken
    // for a place to fill. A path that itself contains "%1" does no harm, as inserted text is not
    // searched again.
    return u"<h3>What cidrelay does</h3>"
           u"<p>It receives each record the caller-ID unit sends to UDP port 3520, keeps it in "
           u"the call log shown in the window, and forwards it to the web service: the call's "
           u"values go into the URL of the page in use, and one request is sent. The status "
           u"area below the log says what happened last.</p>"
           u"<h3>The two pages</h3>"
           u"<p><b>Supplied URL</b>: the URL the point-of-sale service gives you, with "
           u"variables such as %Line, %Phone and %Name where the call's values go. "
           u"<i>Paste</i> takes it from the clipboard and also fills the Custom URL page with "
           u"its parameter names. For Marlix POS, choose it as the application, enter the "
           u"customer number and press <i>Apply</i>.</p>"
           u"<p><b>Custom URL</b>: builds the URL from the server's address and the name the "
           u"service expects for each caller-ID variable. Press <i>Generate URL</i> after a "
           u"change; until then the URL is shown in red. Choose the basic or the deluxe unit, "
           u"as yours is: the deluxe rows apply to the deluxe unit only.</p>"
           u"<p>The page shown is the URL in use: choosing a page chooses its URL.</p>"
           u"<h3>Testing</h3>"
           u"<p><i>Test supplied URL</i> and <i>Test built URL</i> send a sample call to the "
           u"URL as a real call goes; the status area shows the service's answer, or why it "
           u"failed. To check the whole chain, <tt>cidrelay-sim</tt> sends a call record to "
           u"this PC as the unit does (from another PC: <tt>cidrelay-sim --host "
           u"ADDRESS</tt>); <tt>cidrelay-sim listen</tt>, with cidrelay stopped, shows whether "
           u"the unit's records arrive at all.</p>"
           u"<h3>Closing and quitting</h3>"
           u"<p>With <i>Keep relaying when the window is closed</i> ticked, closing the window "
           u"leaves cidrelay relaying: on a desktop with a system tray its icon there shows "
           u"the window again; without one, the window is minimised. <b>Ctrl+Q</b>, or "
           u"<i>Quit</i> in the tray icon's menu, ends cidrelay; once it has ended, calls are "
           u"no longer forwarded.</p>"
           u"<h3>Where the files are</h3>"
           u"<ul>%1</ul>"
           u"<p>Every line cidrelay prints goes to standard output; started from the desktop's "
           u"menu, to the journal: <tt>journalctl --user -b | grep cidrelay</tt>.</p>"_s.arg(files);
}

// The browser, the button box and the layout are children of the dialog, which deletes them with
// itself. The text is set once, here, so paths that change later don't show in an open dialog.
HelpDialog::HelpDialog(const StoragePaths& paths, QWidget* parent)
    : QDialog(parent), m_text(new QTextBrowser(this))
{
    setWindowTitle(u"cidrelay help"_s);
    m_text->setHtml(helpHtml(paths));
    m_text->setAccessibleName(u"Help"_s);
    // Without this the browser would follow a clicked link itself and replace the help with its
    // target.
    m_text->setOpenLinks(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected() and ends the dialog just as
    // Escape does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    fitDialogToScreen(*this, parent, preferredSize);
}

// Read back from the browser's document, so tags are gone and escaped characters in the paths are
// plain again.
QString HelpDialog::plainText() const
{
    return m_text->toPlainText();
}
