#include "core/json.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Json, WritesNestedValues)
{
    JsonWriter j;
    j.BeginObject().Key("a").Int(-3).Key("b").BeginArray().Bool(true).Null().String("x").EndArray();
    j.Key("c").BeginObject().EndObject().EndObject();
    EXPECT_EQ(j.Text(), R"({"a":-3,"b":[true,null,"x"],"c":{}})");
}

TEST(Json, EscapesAndRepairsStrings)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nnext\ttab\x01", R"("line\nnext\ttab\u0001")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"caf\xE9", "\"caf\xEF\xBF\xBD\""},          // a code-page byte that slipped through
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
    };
    for (const Case& c : cases) {
        std::string out;
        AppendJsonString(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
}  // namespace qm
