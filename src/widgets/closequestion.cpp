// SPDX-License-Identifier: MIT
#include "widgets/closequestion.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

// Runs a modal question box and turns the button clicked into a CloseAnswer. The box lives on the
// stack and owns its buttons, so the pointers are compared before it goes out of scope. Nothing is
// stored or closed here; acting on the answer is left to the caller.
CloseAnswer askWhetherToKeepRelaying(QWidget* window)
{
    QMessageBox box(QMessageBox::Question, u"cidrelay"_s,
                    u"Keep relaying caller ID with the window closed?"_s, QMessageBox::NoButton,
                    window);
    box.setInformativeText(
        u"If cidrelay quits, calls are no longer forwarded to the web service until it is "
        u"started again. Kept relaying, its icon in the system tray shows the window again. "
        u"Ctrl+Q in the window, or Quit in the icon's menu, ends it at any time; \"Keep "
        u"relaying when the window is closed\" changes this choice."_s);
    QPushButton* keep = box.addButton(u"&Keep relaying"_s, QMessageBox::AcceptRole);
    QPushButton* quit = box.addButton(u"&Quit"_s, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(keep);
    // Escape and the box's own close button count as Cancel, so dismissing the question never ends
    // the relay.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == keep)
        return CloseAnswer::KeepRelaying;
    if (box.clickedButton() == quit)
        return CloseAnswer::Quit;
    return CloseAnswer::StayOpen;
}
