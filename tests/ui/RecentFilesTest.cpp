/*
 * Checks how a TadpMRU list orders, limits, shows and stores recent paths. Paths given to AddItem
 * appear newest first in Items and, once a menu is attached, as actions that report the path
 * through OnClick. Settings are read when SetRegistryPath is called and written when the list is
 * destroyed, so the tests that look at written values end the list's scope first.
 */
#include "MainWindowFixture.h"
#include "ui/main/RecentFiles.h"
#include <QMenu>
#include <QSignalSpy>

namespace {
const QString kBase = QStringLiteral("Software\\Tarnwick Works\\Ondrel Image 4.0");
}

TEST(RecentFiles, ElevenNamesKeepTheTenNewest)
{
    QMenu menu;
    {
        TadpMRU mru;
        mru.SetMaxItems(10);
        mru.SetParentMenuItem(&menu);
        mru.SetRegistryPath(kBase);
        for (int i = 1; i <= 11; ++i)
            mru.AddItem(QStringLiteral("/pics/%1.png").arg(i));
        // Names 1 to 11 were added with room for 10, so /pics/1.png falls off: 11 is first and 2
        // is last.
        ASSERT_EQ(mru.Items().size(), 10);
        EXPECT_EQ(mru.Items().first(), QStringLiteral("/pics/11.png"));
        EXPECT_EQ(mru.Items().last(), QStringLiteral("/pics/2.png"));
        ASSERT_EQ(menu.actions().size(), 10);
        EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("11.png"));

        // An existing name moves to the top instead of appearing twice.
        mru.AddItem(QStringLiteral("/pics/5.png"));
        EXPECT_EQ(mru.Items().first(), QStringLiteral("/pics/5.png"));
        EXPECT_EQ(mru.Items().size(), 10);
        EXPECT_EQ(mru.Items().count(QStringLiteral("/pics/5.png")), 1);
    }
    // Written when the list goes away, newest first.
    EXPECT_EQ(oitest::storedSetting("MRU1").toString(), QStringLiteral("/pics/5.png"));
    // Moving 5 to the front leaves 5, 11, 10, 9, 8, 7, 6, 4, 3, 2, so 2 lands in the tenth value
    // and there is no eleventh.
    EXPECT_EQ(oitest::storedSetting("MRU2").toString(), QStringLiteral("/pics/11.png"));
    EXPECT_EQ(oitest::storedSetting("MRU10").toString(), QStringLiteral("/pics/2.png"));
    EXPECT_FALSE(oitest::storedSetting("MRU11").isValid());

    TadpMRU again;
    again.SetRegistryPath(kBase);
    EXPECT_EQ(again.Items().size(), 10);
    EXPECT_EQ(again.Items().first(), QStringLiteral("/pics/5.png"));
}

TEST(RecentFiles, CaptionsShowTheNameAloneWithAmpersandsDoubled)
{
    EXPECT_EQ(TadpMRU::MenuCaption(QStringLiteral("/x/a&b.png"), false), QStringLiteral("a&&b.png"));
    EXPECT_EQ(TadpMRU::MenuCaption(QStringLiteral("/x/plain.png"), false), QStringLiteral("plain.png"));
    EXPECT_EQ(TadpMRU::MenuCaption(QStringLiteral("/x&y/a.png"), true), QStringLiteral("/x&&y/a.png"));
}

TEST(RecentFiles, ClickReportsTheFullPath)
{
    QMenu menu;
    TadpMRU mru;
    mru.SetParentMenuItem(&menu);
    mru.AddItem(QStringLiteral("/deep/folder/a&b.png"));
    QSignalSpy spy(&mru, &TadpMRU::OnClick);
    menu.actions().first()->trigger();
    ASSERT_EQ(spy.count(), 1);
    // The action's text has lost the folder and doubled the ampersand, so the signal must carry
    // the stored path and not one rebuilt from the caption.
    EXPECT_EQ(spy.first().first().toString(), QStringLiteral("/deep/folder/a&b.png"));
}

TEST(RecentFiles, LoadingSkipsGapsAndSavingRemovesStaleValues)
{
    // With MRU2 absent, loading closes the gap. Saving then writes /c.png as MRU2, and the old
    // MRU3 has to go or the next load would find /c.png twice.
    oitest::storeSetting("MRU1", QStringLiteral("/a.png"));
    oitest::storeSetting("MRU3", QStringLiteral("/c.png"));
    {
        TadpMRU mru;
        mru.SetRegistryPath(kBase);
        EXPECT_EQ(mru.Items(), QStringList({QStringLiteral("/a.png"), QStringLiteral("/c.png")}));
    }
    EXPECT_EQ(oitest::storedSetting("MRU1").toString(), QStringLiteral("/a.png"));
    EXPECT_EQ(oitest::storedSetting("MRU2").toString(), QStringLiteral("/c.png"));
    EXPECT_FALSE(oitest::storedSetting("MRU3").isValid());
}

TEST(RecentFiles, WithoutARegistryPathNothingIsWritten)
{
    {
        TadpMRU mru;
        mru.AddItem(QStringLiteral("/a.png"));
    }
    EXPECT_FALSE(oitest::storedSetting("MRU1").isValid());
}
