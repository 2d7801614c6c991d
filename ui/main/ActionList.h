#pragma once
// The main window's commands: every QAction it owns, with a Tag (1 marks the
// actions that need an image) and a category, as one list.
#include <QAction>
#include <QKeySequence>
#include <QObject>

class TActionList : public QObject
{
    Q_OBJECT
public:
    explicit TActionList(QObject *parent = nullptr) : QObject(parent) {}

    // A new action owned by the list. hint is "tool tip" or
    // "tool tip|status text"; a hint without "|" serves as both.
    QAction *Add(const QString &name, const QString &category, const QString &caption,
                 int tag = 0, bool enabled = true, const QString &hint = QString(),
                 const QKeySequence &shortcut = QKeySequence());

    QList<QAction *> Actions() const;
    QAction *Find(const QString &name) const;

    static int Tag(const QAction *action);
    static void SetTag(QAction *action, int tag);
    static QString Category(const QAction *action);
};
