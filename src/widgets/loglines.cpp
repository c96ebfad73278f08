// SPDX-License-Identifier: MIT
#include "widgets/loglines.h"

#include "widgets/warningcolour.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Every line as large as the longest: the view then lays out thousands of lines without
// measuring each, and none is cut short. (A list of uniform items takes the size of one of
// them, which may be a short one.)
class LogLineDelegate : public QStyledItemDelegate
{
public:
    LogLineDelegate(const LogLines& lines, QObject* parent)
        : QStyledItemDelegate(parent), m_lines(lines)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem widest = option;
        initStyleOption(&widest, index);
        widest.text = m_lines.widest();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &widest, QSize(), view);
    }

private:
    const LogLines& m_lines;
};

} // namespace

LogLines::LogLines(QListView& view) : QAbstractListModel(&view), m_view(&view) {}

int LogLines::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant LogLines::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Line& line = m_lines[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return line.text;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return line.mark.description.isEmpty() ? QVariant() : QVariant(line.mark.description);
    case Qt::ForegroundRole:
        // Read on the list's background as it is now, also after a change of theme.
        if (line.mark.warning && m_view)
            return warningColourOn(m_view->palette().color(QPalette::Base));
        return {};
    default:
        return {};
    }
}

void LogLines::append(const QString& text)
{
    QString lines = text;
    if (lines.endsWith(u'\n'))
        lines.chop(lines.endsWith(u"\r\n"_s) ? 2 : 1);
    QList<Line> added;
    for (const QStringView line : QStringView(lines).split(u'\n')) {
        const QStringView bare = line.endsWith(u'\r') ? line.chopped(1) : line;
        added.append({bare.toString(), {}, {}});
    }
    // The oldest go first, so the view never holds more than maxLines.
    if (added.size() > maxLines) {
        const qsizetype skipped = added.size() - maxLines;
        added.remove(0, skipped);
        m_first += skipped;
    }
    const qsizetype excess = qsizetype(m_lines.size()) + added.size() - maxLines;
    if (excess > 0) {
        beginRemoveRows({}, 0, int(excess) - 1);
        for (qsizetype i = 0; i < excess; ++i) {
            if (!m_lines.front().key.isEmpty())
                m_keys.remove(m_lines.front().key);
            m_lines.pop_front();
            ++m_first;
        }
        endRemoveRows();
    }
    // Fixed-pitch text: the line of most characters is the widest.
    for (const Line& line : std::as_const(added)) {
        if (line.text.size() > m_widest.size())
            m_widest = line.text;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + int(added.size()) - 1);
    for (Line& line : added)
        m_lines.push_back(std::move(line));
    endInsertRows();
}

void LogLines::clear()
{
    beginResetModel();
    m_first += qint64(m_lines.size());
    m_lines.clear();
    m_keys.clear();
    m_widest.clear();
    endResetModel();
}

void LogLines::markLast(const QString& key, const LogLineMark& mark)
{
    if (m_lines.empty())
        return;
    Line& last = m_lines.back();
    if (!last.key.isEmpty())
        m_keys.remove(last.key);
    last.key = key;
    last.mark = mark;
    const qint64 number = m_first + qint64(m_lines.size()) - 1;
    if (!key.isEmpty())
        m_keys.insert(key, number);
    changed(number);
}

void LogLines::mark(const QString& key, const LogLineMark& mark)
{
    const auto found = m_keys.constFind(key);
    if (found == m_keys.constEnd())
        return;
    const qint64 number = *found;
    m_lines[size_t(number - m_first)].mark = mark;
    changed(number);
}

void LogLines::changed(qint64 number)
{
    const QModelIndex line = index(int(number - m_first));
    Q_EMIT dataChanged(line, line,
                       {Qt::ToolTipRole, Qt::AccessibleDescriptionRole, Qt::ForegroundRole});
}

QString LogLines::text(QList<int> rows) const
{
    std::ranges::sort(rows);
    QStringList texts;
    for (const int row : rows) {
        if (row >= 0 && row < rowCount())
            texts.append(m_lines[size_t(row)].text);
    }
    return texts.join(u'\n');
}

void LogLines::setEmptyText(const QString& text)
{
    m_emptyText = text;
    if (m_view)
        m_view->viewport()->update();
}

namespace {

// Draws the lines' empty text in the viewport of their view while there is no line, as a
// placeholder of a text field is drawn.
class EmptyLogHint : public QObject
{
public:
    EmptyLogHint(QListView& view, const LogLines& lines)
        : QObject(&view), m_view(view), m_lines(lines)
    {
        view.viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_lines.rowCount() == 0 &&
            !m_lines.emptyText().isEmpty()) {
            QWidget* viewport = m_view.viewport();
            QPainter painter(viewport);
            QColor colour = viewport->palette().color(QPalette::Text);
            colour.setAlpha(128); // as dim as a placeholder
            painter.setPen(colour);
            const int margin = m_view.fontMetrics().averageCharWidth();
            painter.drawText(viewport->rect().adjusted(margin, margin / 2, -margin, 0),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             m_lines.emptyText());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListView& m_view;
    const LogLines& m_lines;
};

// A flood of records brings lines faster than anyone reads them, and each drawing of the view
// lays out the text of every line in sight: while lines come, the view is drawn at most once
// per interval, and what came within one is drawn when it ends.
class PacedDrawing : public QObject
{
public:
    static constexpr std::chrono::milliseconds interval{100};

    PacedDrawing(QListView& view, const LogLines& lines) : QObject(&view), m_view(view)
    {
        view.viewport()->installEventFilter(this);
        m_due.setSingleShot(true);
        connect(&m_due, &QTimer::timeout, this, [this] { m_view.setUpdatesEnabled(true); });
        // Connected before the view's own reactions, which then find drawing held.
        connect(&lines, &QAbstractItemModel::rowsInserted, this, &PacedDrawing::changed);
        connect(&lines, &QAbstractItemModel::dataChanged, this, &PacedDrawing::changed);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_drawn.start();
        return QObject::eventFilter(watched, event);
    }

private:
    void changed()
    {
        if (m_due.isActive() || !m_drawn.isValid())
            return;
        const auto since = std::chrono::milliseconds(m_drawn.elapsed());
        if (since >= interval)
            return;
        m_view.setUpdatesEnabled(false);
        m_due.start(interval - since);
    }

    QListView& m_view;
    QElapsedTimer m_drawn;
    QTimer m_due;
};

} // namespace

void showLogLines(QListView& view, LogLines& lines)
{
    new EmptyLogHint(view, lines);
    new PacedDrawing(view, lines);
    view.setModel(&lines);
    view.setItemDelegate(new LogLineDelegate(lines, &view));
    view.setUniformItemSizes(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Chosen lines are copied as text; the view has no other use for the keys.
    auto* copy = new QAction(u"&Copy"_s, &view);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, &view, [&view, &lines] {
        QList<int> rows;
        for (const QModelIndex& chosen : view.selectionModel()->selectedRows())
            rows.append(chosen.row());
        if (!rows.isEmpty())
            QApplication::clipboard()->setText(lines.text(rows));
    });
    auto* all = new QAction(u"Select &all"_s, &view);
    all->setShortcut(QKeySequence::SelectAll);
    all->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(all, &QAction::triggered, &view, &QListView::selectAll);
    view.addActions({copy, all});
    view.setContextMenuPolicy(Qt::ActionsContextMenu);
    // The newest line stays in view as lines come: once per turn of the event loop, since
    // scrolling lays out every line first.
    auto* scroll = new QTimer(&view);
    scroll->setSingleShot(true);
    scroll->setInterval(0);
    QObject::connect(scroll, &QTimer::timeout, &view, &QListView::scrollToBottom);
    QObject::connect(&lines, &QAbstractItemModel::rowsInserted, scroll,
                     qOverload<>(&QTimer::start));
}
