// SPDX-License-Identifier: MIT
#pragma once

#include "testenvironment.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The message box on screen, if any (the offscreen platform activates no window, so it is
// not necessarily the active modal widget).
inline QMessageBox* visibleMessageBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Answers the next message box with the button `answer` once it shows; its text and default
// button go to `text` and `defaultButton`.
inline void answerNextMessageBox(QObject* context, const QString& answer, QString& text,
                                 QString& defaultButton)
{
    QTimer::singleShot(0, context, [=, &text, &defaultButton] {
        QMessageBox* box = visibleMessageBox();
        QVERIFY(box);
        const auto plain = [](QString caption) { return caption.remove(u'&'); };
        text = box->text();
        defaultButton = box->defaultButton() ? plain(box->defaultButton()->text()) : QString();
        for (QAbstractButton* button : box->buttons()) {
            if (plain(button->text()) == answer) {
                button->click();
                return;
            }
        }
        box->reject(); // no such button: the test fails on what it sees after
        QFAIL(qPrintable(QStringLiteral("no button ") + answer));
    });
}

// The lines a list (such as the log view) shows, as the user reads them.
inline QStringList shownLines(const QAbstractItemView* view)
{
    QStringList lines;
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row)
        lines.append(model->index(row, 0).data().toString());
    return lines;
}

// Entry point of a test that shows widgets (on the offscreen platform).
#define CIDRELAY_WIDGETS_TEST_MAIN(TestObject)                                                     \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        TestEnvironment environment;                                                               \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
