#include "core/script.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using V = ScriptCommand::Verb;

TEST(Script, ParsesEveryCommand)
{
    ParsedScript s = ParseScript(
        "# a walk through the demo\n"
        "click Tour\n"
        "click Next#2   # the second button of that section\n"
        "click 120 -4\n"
        "\n"
        "move 10 20\n"
        "key Ctrl+N\n"
        "wait 250\n"
        "snapshot shots/page 1.png\n"
        "dialog 1\n"
        "dialog 1004 /usr/bin/firefox --new\n"
        "quit\n"
        "drop /media/My Disc/museum.iso\n");
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.commands.size(), 11u);
    const auto& c = s.commands;
    EXPECT_EQ(c[0].verb, V::ClickSection);
    EXPECT_EQ(c[0].text, "Tour");
    EXPECT_EQ(c[0].number, 1);
    EXPECT_EQ(c[0].line, 2);
    EXPECT_EQ(c[1].text, "Next");
    EXPECT_EQ(c[1].number, 2);
    EXPECT_EQ(c[2].verb, V::ClickPoint);
    EXPECT_EQ(c[2].y, -4);
    EXPECT_EQ(c[3].verb, V::Move);
    EXPECT_EQ(c[4].text, "Ctrl+N");
    EXPECT_EQ(c[5].number, 250);
    EXPECT_EQ(c[6].text, "shots/page 1.png");
    EXPECT_FALSE(c[7].hasText);
    EXPECT_EQ(c[8].dialogId, "1004");
    EXPECT_EQ(c[8].text, "/usr/bin/firefox --new");
    EXPECT_EQ(c[9].verb, V::Quit);
    EXPECT_EQ(c[9].line, 12);
    EXPECT_EQ(c[10].verb, V::Drop);
    EXPECT_EQ(c[10].text, "/media/My Disc/museum.iso");
}

TEST(Script, ErrorsNameTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"wait 10\njump 3\n", "line 2: unknown command \"jump\""},
        {"click\n", "line 1: click wants SECTION[#N] or X Y"},
        {"click A B C\n", "line 1: click wants SECTION[#N] or X Y"},
        {"click Next#0\n", "line 1: click: bad button number in \"Next#0\""},
        {"move 1\n", "line 1: move wants X Y"},
        {"wait -5\n", "line 1: wait wants milliseconds"},
        {"wait soon\n", "line 1: wait wants milliseconds"},
        {"key\n", "line 1: key wants a key sequence"},
        {"snapshot\n", "line 1: snapshot wants a file"},
        {"dialog\n", "line 1: dialog wants a control id"},
        {"quit now\n", "line 1: quit takes nothing"},
        {"drop\n", "line 1: drop wants a path"},
    };
    for (const Case& c : cases) {
        ParsedScript s = ParseScript(c.text);
        EXPECT_EQ(s.error, c.error) << c.text;
        EXPECT_TRUE(s.commands.empty());
    }
}

TEST(Script, OnlySpacesAndTabsSplitALine)
{
    // A vertical tab or a form feed is part of the word it is in: a
    // dialog's control id and its text come out as they stand.
    struct Case {
        const char* line;
        const char* id;
        const char* text;
    } cases[] = {
        {"dialog 1004 a\vb", "1004", "a\vb"},
        {"dialog 1004\t/usr/bin/x \f y", "1004", "/usr/bin/x \f y"},
        {"dialog 1005 \vfirst", "1005", "\vfirst"},
        {"dialog \v1005 text", "\v1005", "text"},
        {"dialog 1004\fx", "1004\fx", ""},
        {"dialog fileNameEdit /media/disc\v/x.qmk ", "fileNameEdit", "/media/disc\v/x.qmk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ParsedScript s = ParseScript(std::string(c.line) + "\n");
        ASSERT_EQ(s.error, "");
        ASSERT_EQ(s.commands.size(), 1u);
        EXPECT_EQ(s.commands[0].dialogId, c.id);
        EXPECT_EQ(s.commands[0].text, c.text);
        EXPECT_EQ(s.commands[0].hasText, c.text[0] != '\0');
    }
    // Elsewhere too: no number is read across a vertical tab.
    EXPECT_EQ(ParseScript("wait 1\v0\n").error, "line 1: wait wants milliseconds");
    EXPECT_EQ(ParseScript("move 1\v2 3\n").error, "line 1: move wants X Y");
}

}  // namespace
}  // namespace qm
