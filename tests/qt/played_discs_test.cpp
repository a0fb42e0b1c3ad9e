// The discs played, in the state file: read as the settings class wrote it
// before, written so that it reads it back the same, and the rest of the
// file left as it was.
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/PlayedDiscs.h"

namespace qm {
namespace {

// Names as volume labels and folders have them: the characters the
// settings format quotes or escapes, and text beyond ASCII.
const QString kNames[] = {
    QStringLiteral("disc"),
    QStringLiteral("My Disc, 1997; part = one"),
    QStringLiteral("  spaced  "),
    QStringLiteral("quote \" back\\slash"),
    QStringLiteral("tab\there\nnew line"),
    QStringLiteral("@at the start"),
    QString::fromUtf8("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC \xF0\x9F\x98\x80"),
    QStringLiteral(""),
    QString(QChar(0x1)) + QStringLiteral("a0"),
};

PlayedDisc Disc(int i)
{
    PlayedDisc d;
    d.key = "folder:/discs/" + std::to_string(i) + " with space, and % too";
    d.path = "/discs/" + std::to_string(i) + " with space, and % too";
    d.name = kNames[std::size_t(i) % std::size(kNames)];
    d.lastPlayed = QDateTime(QDate(1999, 1, 1 + i % 28), QTime(12, i % 60, 7), Qt::UTC);
    for (int h = 0; h < i % 4; ++h)
        d.history.push_back("page " + std::to_string(h) + ", \xE9.qmk");
    return d;
}

class PlayedDiscs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setenv("XDG_STATE_HOME", dir.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }
    QString File() const { return dir.path() + QStringLiteral("/quillmark/played.ini"); }

    QTemporaryDir dir;
};

void ExpectSame(const std::vector<PlayedDisc>& got, const std::vector<PlayedDisc>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].key, expected[i].key);
        EXPECT_EQ(got[i].path, expected[i].path);
        EXPECT_EQ(got[i].name.toStdString(), expected[i].name.toStdString());
        EXPECT_EQ(got[i].lastPlayed, expected[i].lastPlayed);
        EXPECT_EQ(got[i].history, expected[i].history);
    }
}

// As the settings class wrote the file: read the same.
TEST_F(PlayedDiscs, ReadsWhatTheSettingsClassWrote)
{
    std::vector<PlayedDisc> discs;
    for (int i = 0; i < 12; ++i)
        discs.push_back(Disc(i));
    {
        QSettings s(File(), QSettings::IniFormat);
        s.setValue(QStringLiteral("other/kept"), QStringLiteral("yes"));
        s.beginWriteArray(QStringLiteral("discs"), int(discs.size()));
        for (int i = 0; i < int(discs.size()); ++i) {
            const PlayedDisc& d = discs[std::size_t(i)];
            s.setArrayIndex(i);
            auto bytes = [](const std::string& b) {
                return QString::fromLatin1(QByteArray::fromStdString(b).toPercentEncoding());
            };
            s.setValue(QStringLiteral("key"), bytes(d.key));
            s.setValue(QStringLiteral("path"), bytes(d.path.string()));
            s.setValue(QStringLiteral("name"), d.name);
            s.setValue(QStringLiteral("lastPlayed"), d.lastPlayed.toString(Qt::ISODate));
            QStringList history;
            for (const std::string& page : d.history)
                history << bytes(page);
            s.setValue(QStringLiteral("history"), history);
        }
        s.endArray();
    }
    ExpectSame(LoadPlayedDiscs(), discs);
    ASSERT_TRUE(FindPlayedDisc(discs[3].key));
    EXPECT_EQ(FindPlayedDisc(discs[3].key)->name, discs[3].name);
    EXPECT_FALSE(FindPlayedDisc("folder:/nowhere"));
}

// Written here: the settings class reads it back the same, the disc played
// last first and each once, the oldest gone past fifty, the rest of the
// file as it was.
TEST_F(PlayedDiscs, WritesWhatTheSettingsClassReadsBack)
{
    {
        QSettings s(File(), QSettings::IniFormat);
        s.setValue(QStringLiteral("other/kept"), QStringLiteral("yes, kept"));
    }
    std::vector<PlayedDisc> expected;
    for (int i = 0; i < 55; ++i) {
        RememberPlayedDisc(Disc(i));
        expected.insert(expected.begin(), Disc(i));
    }
    RememberPlayedDisc(Disc(50));  // again: first, and once
    expected.erase(expected.begin() + 4);
    expected.insert(expected.begin(), Disc(50));
    expected.resize(50);
    ExpectSame(LoadPlayedDiscs(), expected);

    QSettings s(File(), QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("other/kept")).toString(), QStringLiteral("yes, kept"));
    const int n = s.beginReadArray(QStringLiteral("discs"));
    ASSERT_EQ(n, 50);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        s.setArrayIndex(i);
        const PlayedDisc& d = expected[std::size_t(i)];
        EXPECT_EQ(s.value(QStringLiteral("name")).toString().toStdString(), d.name.toStdString());
        EXPECT_EQ(QByteArray::fromPercentEncoding(s.value(QStringLiteral("key")).toString().toLatin1()).toStdString(),
                  d.key);
        EXPECT_EQ(s.value(QStringLiteral("lastPlayed")).toString(), d.lastPlayed.toString(Qt::ISODate));
        EXPECT_EQ(s.value(QStringLiteral("history")).toStringList().size(), qsizetype(d.history.size()));
    }
    s.endArray();
}

}  // namespace
}  // namespace qm
