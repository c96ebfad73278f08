// SPDX-License-Identifier: MIT
#pragma once

#include "widgets/aboutbox.h"

#include <QDialog>

class QTextBrowser;

// A short help: what the relay does, what each page is for, how to test the URL and the
// chain, how closing and quitting work, and where the files are. It sizes itself to fit small
// screens; its text scrolls.
class HelpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HelpDialog(const StoragePaths& paths, QWidget* parent = nullptr);

    // The help as it reads, without its markup.
    QString plainText() const;

private:
    QTextBrowser* m_text;
};

// The help's text, in HTML.
QString helpHtml(const StoragePaths& paths);
