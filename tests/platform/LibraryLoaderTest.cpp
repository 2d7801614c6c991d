#include "common/TestSupport.h"
#include "platform/LibraryLoader.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
QString testLibrary() { return oitest::outputDir() + QStringLiteral("/liboi_testlib.so"); }
}

TEST(LibraryLoader, LoadsByAbsolutePathAndBindsExports)
{
    ASSERT_TRUE(QFile::exists(testLibrary())) << testLibrary().toStdString();
    oi::SharedLibrary lib;
    ASSERT_TRUE(lib.open(testLibrary()));
    EXPECT_TRUE(lib.isOpen());
    auto answer = reinterpret_cast<int (*)()>(lib.symbol("oiTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // C++ exports are bound by the platform's decoration of their signature.
    auto add = reinterpret_cast<int (*)(int, int)>(lib.symbol("_Z7testAddii"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(lib.symbol("testAdd"), nullptr);
    EXPECT_EQ(lib.symbol("noSuchExport"), nullptr);
    lib.close();
    EXPECT_FALSE(lib.isOpen());
    EXPECT_EQ(lib.symbol("oiTestAnswer"), nullptr);
}

TEST(LibraryLoader, RefusesNamesThatWouldSearch)
{
    oi::SharedLibrary lib;
    // From the library's own folder a bare or relative name would resolve:
    // it must be refused all the same.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(oitest::outputDir()));
    EXPECT_FALSE(lib.open(QStringLiteral("liboi_testlib.so")));
    EXPECT_FALSE(lib.open(QStringLiteral("./liboi_testlib.so")));
    EXPECT_FALSE(lib.open(QStringLiteral("libc.so.6")));
    QDir::setCurrent(saved);
    EXPECT_FALSE(lib.open(QString()));
    EXPECT_FALSE(lib.open(oitest::outputDir() + QStringLiteral("/libdoesnotexist.so")));
    EXPECT_FALSE(lib.isOpen());
    // A failed open after a good one leaves nothing open.
    ASSERT_TRUE(lib.open(testLibrary()));
    EXPECT_FALSE(lib.open(QStringLiteral("liboi_testlib.so")));
    EXPECT_FALSE(lib.isOpen());
}
