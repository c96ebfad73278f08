// SPDX-License-Identifier: MIT
#pragma once

#include "window/toolkit.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>

#include <deque>

class QListView;

// The lines of the log view, each with the mark of its call. A line shows its text exactly
// (Qt::DisplayRole); its mark is said in words (Qt::ToolTipRole and
// Qt::AccessibleDescriptionRole, which a screen reader reads with the line) and, where it
// warns, shown in the warning colour (Qt::ForegroundRole). The oldest lines go once there are
// more than maxLines.
class LogLines : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int maxLines = 5000;

    // The lines of `view`, whose background the warning colour is chosen for.
    explicit LogLines(QListView& view);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Each line of `text` becomes a line of the view; its last line ending only ends the last.
    void append(const QString& text);
    void clear();
    // See Toolkit::markLastLogLine and Toolkit::markLogLine.
    void markLast(const QString& key, const LogLineMark& mark);
    void mark(const QString& key, const LogLineMark& mark);

    // The lines at `rows`, in the order they are shown, one per line.
    QString text(QList<int> rows) const;
    // The longest line since the view was last cleared, by which every line is as wide.
    const QString& widest() const { return m_widest; }
    // What the view says while it has no line (one line of what to do first).
    const QString& emptyText() const { return m_emptyText; }
    void setEmptyText(const QString& text);

private:
    struct Line
    {
        QString text;
        QString key;
        LogLineMark mark;
    };

    void changed(qint64 number);

    QPointer<QListView> m_view;
    std::deque<Line> m_lines;
    // The number of the first line; lines are numbered in the order they were appended.
    qint64 m_first = 0;
    // The number of the line each key was given to.
    QHash<QString, qint64> m_keys;
    QString m_widest;
    QString m_emptyText;
};

// Shows `lines` in `view` as the log view: one line per row in the fixed-pitch font, lines that
// the user can choose and copy (Ctrl+C, or from the context menu), the newest in view.
void showLogLines(QListView& view, LogLines& lines);
