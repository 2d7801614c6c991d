#pragma once
// The recent-files list of the File menu. It keeps up to MaxItems full paths,
// newest first, as the values "MRU1", "MRU2", ... under a registry key, and
// writes them back when it is destroyed.
#include <QObject>
#include <QPointer>
#include <QMenu>
#include <QStringList>


class TadpMRU : public QObject
{
    Q_OBJECT
public:
    explicit TadpMRU(QObject *parent = nullptr);
    ~TadpMRU() override;

    int MaxItems() const { return m_maxItems; }
    void SetMaxItems(int n);
    bool ShowFullPath() const { return m_showFullPath; }
    void SetShowFullPath(bool on);

    // The menu whose entries are the list (it is cleared and refilled).
    void SetParentMenuItem(QMenu *menu);
    QMenu *ParentMenuItem() const { return m_menu; }

    // Setting it loads the stored list from that key (the program's base key
    // or a subkey below it). Names added before it was set stay on top.
    QString RegistryPath() const { return m_registryPath; }
    void SetRegistryPath(const QString &path);

    // Moves or inserts FileName at the top; names beyond MaxItems drop off.
    void AddItem(const QString &FileName);
    QStringList Items() const { return m_items; }

    // Writes the list under RegistryPath now (the destructor does it too).
    void Save() const;

    // The text a menu entry shows for a path.
    static QString MenuCaption(const QString &path, bool showFullPath);

Q_SIGNALS:
    // A click on an entry, with its full path.
    void OnClick(const QString &FileName);

private:
    void RebuildMenu();

    int m_maxItems = 10;
    bool m_showFullPath = false;
    QPointer<QMenu> m_menu;
    QString m_registryPath;
    QStringList m_items;
    QStringList m_addedBeforeLoad;
};
