#include "ui/main/RecentFiles.h"
#include "core/Utilities.h"
#include "platform/AppPaths.h"
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace {

// The registry key path as a QSettings group below the program's base key.
std::unique_ptr<QSettings> openKey(const QString &path)
{
    auto s = oi::registrySettings();
    const QString base = QString::fromLatin1(kRegistryBaseKey);
    QString rest = path;
    if (rest.startsWith(base, Qt::CaseInsensitive))
        rest = rest.mid(base.size());
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    if (!rest.isEmpty())
        s->beginGroup(rest);
    return s;
}

QString valueName(int i) { return QStringLiteral("MRU%1").arg(i); }

} // namespace

TadpMRU::TadpMRU(QObject *parent) : QObject(parent) {}

TadpMRU::~TadpMRU()
{
    try {
        Save();
    } catch (...) {
    }
}

void TadpMRU::SetMaxItems(int n)
{
    m_maxItems = qMax(1, n);
    while (m_items.size() > m_maxItems)
        m_items.removeLast();
    RebuildMenu();
}

void TadpMRU::SetShowFullPath(bool on)
{
    m_showFullPath = on;
    RebuildMenu();
}

void TadpMRU::SetParentMenuItem(QMenu *menu)
{
    m_menu = menu;
    RebuildMenu();
}

void TadpMRU::SetRegistryPath(const QString &path)
{
    m_registryPath = path;
    auto s = openKey(path);
    if (s->status() != QSettings::NoError)
        return; // a key that cannot be read leaves the list as it is
    QStringList stored;
    for (int i = 1; i <= m_maxItems; ++i) {
        const QVariant v = s->value(valueName(i));
        if (v.isValid() && !v.toString().isEmpty())
            stored << v.toString();
    }
    // A file opened before the list was loaded (the command line) stays the
    // newest entry instead of being replaced by the stored list.
    stored.removeDuplicates();
    m_items = stored;
    for (const QString &name : m_addedBeforeLoad) { // oldest first
        m_items.removeAll(name);
        m_items.prepend(name);
    }
    m_addedBeforeLoad.clear();
    while (m_items.size() > m_maxItems)
        m_items.removeLast();
    RebuildMenu();
}

void TadpMRU::AddItem(const QString &FileName)
{
    if (FileName.isEmpty())
        return;
    m_items.removeAll(FileName);
    m_items.prepend(FileName);
    while (m_items.size() > m_maxItems)
        m_items.removeLast();
    if (m_registryPath.isEmpty()) {
        m_addedBeforeLoad.removeAll(FileName);
        m_addedBeforeLoad.append(FileName);
    }
    RebuildMenu();
}

void TadpMRU::Save() const
{
    if (m_registryPath.isEmpty())
        return;
    auto s = openKey(m_registryPath);
    // Every slot of the list goes, gaps included, so no stale name survives.
    for (int i = 1; i <= m_maxItems || s->contains(valueName(i)); ++i)
        s->remove(valueName(i));
    for (int i = 0; i < m_items.size(); ++i)
        s->setValue(valueName(i + 1), m_items.at(i));
    s->sync();
}

QString TadpMRU::MenuCaption(const QString &path, bool showFullPath)
{
    QString text = showFullPath ? path : QFileInfo(path).fileName();
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

void TadpMRU::RebuildMenu()
{
    if (!m_menu)
        return;
    m_menu->clear();
    for (const QString &path : m_items) {
        QAction *a = m_menu->addAction(MenuCaption(path, m_showFullPath));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { Q_EMIT OnClick(path); });
    }
}
