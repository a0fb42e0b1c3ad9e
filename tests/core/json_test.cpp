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
        // DEL and the C1 controls (Windows-1252's unassigned bytes decode to
        // them) are escaped like the C0 ones: the documents reach terminals.
        {"a\x7f" "b\xC2\x81\xC2\x9F\xC2\xA0", "\"a\\u007fb\\u0081\\u009f\xC2\xA0\""},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendJsonString(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
}  // namespace qm
