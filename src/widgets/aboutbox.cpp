// SPDX-License-Identifier: MIT
#include "widgets/aboutbox.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

// Builds the about text and shows it in a modal box. pathLines() feeds both that text and the copy
// button, so the clipboard gets the same path lines the user sees. showAboutBox() blocks its
// caller until the box is closed.
QString pathLines(const StoragePaths& paths)
{
    // Both paths go in through one arg() call, so a settings path that contains %2 is not itself
    // substituted.
    QString lines = u"Settings: %1\nCall log: %2"_s.arg(paths.settingsFile, paths.callLogFile);
    if (!paths.deliveryLedgerFile.isEmpty())
        lines += u"\nDelivery ledger: %1"_s.arg(paths.deliveryLedgerFile);
    return lines;
}

QString aboutText(const StoragePaths& paths)
{
    return u"cidrelay %1\n\nRelays caller-ID records from a networked caller-ID unit (UDP port "
           u"3520) to the call log and a web service.\n\nLicence: MIT.\n\n%2"_s.arg(
               QCoreApplication::applicationVersion(), pathLines(paths));
}

void showAboutBox(QWidget* parent, const StoragePaths& paths)
{
    QMessageBox box(QMessageBox::Information, u"About cidrelay"_s, aboutText(paths),
                    QMessageBox::Close, parent);
    // Keeps characters such as < and & in a path literal; automatic detection could take them for
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.setIconPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
    QPushButton* copy = box.addButton(u"&Copy paths"_s, QMessageBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, &box,
                     [paths] { QGuiApplication::clipboard()->setText(pathLines(paths)); });
    QPushButton* aboutQt = box.addButton(u"About &Qt"_s, QMessageBox::ActionRole);
    // Clicking a button closes a QMessageBox, so the Qt dialog gets `parent` as its parent, not
    // the box.
    QObject::connect(aboutQt, &QPushButton::clicked, &box,
                     [parent] { QMessageBox::aboutQt(parent, u"About Qt"_s); });
    box.setDefaultButton(QMessageBox::Close);
    box.exec();
}
