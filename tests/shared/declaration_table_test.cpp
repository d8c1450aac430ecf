// SPDX-License-Identifier: LGPL-2.1-or-later
// Which declaration covers a name, and whom writers= and readers= reach.
#include <cerrno>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "shared/declaration_table.h"

namespace {

using namespace kestroval;

// A table of lines, each tagged with its place among them (from 1). The
// lines' texts are gone once it is built: the table keeps its own.
void build(declaration_table &table, std::initializer_list<const char *> lines)
{
    std::size_t origin = 0;
    for (const char *text : lines) {
        std::string line = text;
        declaration d;
        declaration_error error;
        ASSERT_EQ(parse_declaration(line, &d, &error), declaration_line::declared) << text << ": " << error.reason;
        // Counted up before use, so the first line gets 1 and 0 stays free for covering() to mean
        // that no line covers the name.
        ASSERT_EQ(table.add(d, ++origin), 0);
        // Same length, other content: a table that still pointed into the line would now read X's,
        // and the lookups of the tests would go wrong.
        line.assign(line.size(), 'X');
    }
}

// Which line covers name, 0 for none.
std::size_t covering(const declaration_table &table, std::string_view name)
{
    const declaration_table::entry *e = table.find(name);
    return e == nullptr ? 0 : e->origin;
}

TEST(DeclarationTable, TheExactNameWinsThenTheLongestPrefix)
{
    declaration_table table;
    build(table, {"NET_WLAN_* text", "NET_WLAN_SSID text", "NET_* text", "N* text", "NET_WLAN_SSI* text"});
    struct {
        const char *name;
        std::size_t line;
    } cases[] = {
        {"NET_WLAN_SSID", 2}, {"NET_WLAN_SSIDX", 5}, {"NET_WLAN_SSI", 5}, {"NET_WLAN_X", 1},
        {"NET_WLAN_", 1},     {"NET_", 3},           {"NET", 4},          {"N", 4},
        {"M", 0},             {"net_x", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(covering(table, c.name), c.line) << c.name;
}

TEST(DeclarationTable, ALaterLineReplacesTheEarlierOneOfItsPattern)
{
    declaration_table table;
    // The third line takes the place of the first as a whole: its origin is 3 and the earlier keep
    // is gone, not merged. A and A* differ only in being a prefix or not, and stay apart.
    build(table, {"A text keep", "A* bool", "A one-of:x,y write-once", "B text"});
    ASSERT_EQ(table.size(), 3u) << "A and A* are two patterns";
    const declaration_table::entry *a = table.find("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->origin, 3u);
    EXPECT_FALSE(a->decl.keep);
    EXPECT_TRUE(a->decl.write_once);
    EXPECT_EQ(a->decl.type_text, "one-of:x,y");
    // A null result means the value fits. "y" fits only while the stored list still reads x,y
    // after build() has overwritten the line.
    EXPECT_EQ(check_param_value(a->decl.type, "y"), nullptr) << "the values are the table's copy";
    EXPECT_STREQ(check_param_value(a->decl.type, "XXXX"), rule_one_of_text);
    EXPECT_EQ(table.find("AB")->decl.type.kind, param_kind::boolean);
    // In the order first declared.
    EXPECT_EQ(table.begin()->decl.pattern, "A");
    EXPECT_FALSE(table.begin()->decl.prefix);
}

// V* covers VURNNSKEY, and HWID* covers HWID-fixed, yet neither passes its writers on to them. An
// exact line does: HWID-fixed-x gets lab. The guard reaches beyond the plain forms, to VURNNSKEY-
// with nothing after the dash and to HWID-fixedly. A name without a declaration has no writers.
TEST(DeclarationTable, WritersReachGuardedNamesOnlyWhenNamedExactly)
{
    declaration_table table;
    build(table, {"V* text writers=ops", "HWID* hwid writers=ops", "HWID-fixed-x text writers=lab",
                  "VURNNSKEY-daemon text writers=keys", "NET_* text writers=netcfg,ops"});
    struct {
        const char *name;
        const char *writers;
    } cases[] = {
        {"VERSION", "ops"},
        {"VURNNSKEY", ""},
        {"VURNNSKEY-keystore", ""},
        {"VURNNSKEY-", ""},
        {"VURNNSKEY-daemon", "keys"},
        {"HWID", "ops"},
        {"HWID-fixed", ""},
        {"HWIDX-fixed", ""},
        {"HWID-fixed-x", "lab"},
        {"HWID-fixedly", ""},
        {"NET_X", "netcfg,ops"},
        {"OTHER", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(table.writers_for(c.name), c.writers) << c.name;
}

// Nor to an override: the library reads the name without "-fixed" for a
// caller that may not read it.
TEST(DeclarationTable, ReadersNeverApplyToTheKeyItsFilesOrOverrides)
{
    declaration_table table;
    build(table,
          {"V* text readers=wifi", "WIFI_PSK text:8..63 readers=wifi writers=netcfg", "HWID* hwid readers=lab"});
    struct {
        const char *name;
        const char *readers;
    } cases[] = {
        {"VERSION", "wifi"}, {"VURNNSKEY", ""}, {"VURNNSKEY-daemon", ""}, {"VURNNSKEYS", "wifi"},
        {"WIFI_PSK", "wifi"}, {"WIFI", ""}, {"HWID", "lab"}, {"HWID-fixed", ""}, {"HWID-fixe", "lab"},
        {"HWIDX-fixed-y", ""}, {"V-fixed", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(table.readers_for(c.name), c.readers) << c.name;
    // The type still covers them.
    EXPECT_EQ(covering(table, "VURNNSKEY"), 1u);
    EXPECT_EQ(covering(table, "HWID-fixed"), 3u);
}

TEST(DeclarationTable, IsBounded)
{
    declaration_table table;
    declaration d;
    declaration_error error;
    std::string line;
    // Fills the table to exactly max_declarations, each line with a name of its own, so that the
    // next new pattern is the first one too many.
    for (std::size_t i = 0; i < max_declarations; i++) {
        line = "P" + std::to_string(i) + " text";
        ASSERT_EQ(parse_declaration(line, &d, &error), declaration_line::declared);
        ASSERT_EQ(table.add(d, i), 0);
    }
    ASSERT_EQ(parse_declaration("MORE text", &d, &error), declaration_line::declared);
    // The refused line leaves no trace: MORE is not found afterwards, and the size at the end is
    // still the maximum.
    EXPECT_EQ(table.add(d, 0), -E2BIG);
    EXPECT_EQ(table.find("MORE"), nullptr);
    ASSERT_EQ(parse_declaration("P0 bool", &d, &error), declaration_line::declared);
    EXPECT_EQ(table.add(d, 7), 0) << "a full table still takes a line that replaces one";
    EXPECT_EQ(table.find("P0")->decl.type.kind, param_kind::boolean);
    EXPECT_EQ(table.size(), max_declarations);
}

} // namespace
