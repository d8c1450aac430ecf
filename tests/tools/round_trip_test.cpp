// SPDX-License-Identifier: LGPL-2.1-or-later
// What list prints, read back by the shells that scripts run in, gives
// every value exactly as its file holds it.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "tools/tool_fixture.h"
#include "tools/tool_runner.h"

namespace {

using namespace tool_test;

// Values that a careless quoting or reading loses or runs.
const std::map<std::string, std::string> values = {
    {"QUOTES", "it's \"double\" and 'single'"},
    {"ONLY_QUOTE", "'"},
    {"QUOTE_RUN", "'''"},
    {"ESCAPED_QUOTE", "\\'"},
    {"NEWLINES", "line 1\nline 2\n\n"},
    {"ONLY_NEWLINE", "\n"},
    {"SPACES", "  two  spaces  \t"},
    {"EMPTY", ""},
    {"DOLLARS", "$HOME ${PATH} $(id -u) $((1+1)) $1 $@ $"},
    {"BACKQUOTES", "`id -u` ``"},
    {"BACKSLASHES", "\\ \\\\ \\n \\\" \\$ end\\"},
    {"GLOB", "* ? [a-z] ~ ~root"},
    {"OPERATORS", "; | && || < > >> ( ) { } # ! &"},
    {"CONTROL", "\r\x01\x1b[31m\x7f"},
    {"UTF8", "Gr\xc3\xbc\xc3\x9f" "e \xc2\xa9"},
    {"NOT_UTF8", "\xff\xfe\x80"},
    {"FORMAT", "%s %d %% -n -e --"},
    {"EQUALS", "a=b=c"},
};

std::map<std::string, std::string> pairs_of(const std::string &nul_separated)
{
    std::map<std::string, std::string> read;
    std::size_t at = 0;
    while (at < nul_separated.size()) {
        std::size_t name_end = nul_separated.find('\0', at);
        std::size_t value_end = nul_separated.find('\0', name_end + 1);
        if (name_end == std::string::npos || value_end == std::string::npos) {
            ADD_FAILURE() << "not name and value ended by NUL bytes";
            break;
        }
        read[nul_separated.substr(at, name_end - at)] =
            nul_separated.substr(name_end + 1, value_end - name_end - 1);
        at = value_end + 1;
    }
    return read;
}

class RoundTrip : public ToolTest {
protected:
    void SetUpValues()
    {
        entries files;
        for (const auto &[name, value] : values)
            files.push_back(file(name, value));
        start(files, false);
    }

    // A shell script's end that prints each variable's name and value,
    // each ended by a NUL byte, as printf has them: byte for byte.
    static std::string print_variables()
    {
        std::string script = "printf '%s\\0' ";
        for (const auto &entry : values)
            script += entry.first + " \"$" + entry.first + "\" ";
        return script;
    }
};

TEST_F(RoundTrip, ShellsReadTheListingBack)
{
    SetUpValues();
    run_result listing = run_tool({"list"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    ASSERT_EQ(listing.err, "");
    // The listing as a file, for "."; it is also given to eval.
    const std::string path = "/run/kestroval-listing";
    write_text(path, listing.out);

    for (const char *shell : {"/bin/sh", "/bin/bash"}) {
        for (const std::string &read_back : {std::string(". ") + path, std::string("eval \"$1\"")}) {
            std::string script = "set -e; " + read_back + "; " + print_variables();
            run_result result = run({shell, "-c", script, "sh", listing.out});
            EXPECT_EQ(result.status, 0) << shell << " with " << read_back << ": " << result.err;
            EXPECT_EQ(result.err, "") << shell << " with " << read_back;
            EXPECT_EQ(pairs_of(result.out), values) << shell << " with " << read_back;
        }
    }
}

TEST_F(RoundTrip, BashReadsTheNulFormBack)
{
    SetUpValues();
    run_result listing = run_tool({"list", "--null"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // Each record split at its first "=", as the manual's example does.
    write_text("/run/kestroval-records", listing.out);
    std::string script = "while IFS= read -r -d '' record; do "
                         "printf '%s\\0' \"${record%%=*}\" \"${record#*=}\"; done < /run/kestroval-records";
    run_result result = run({"/bin/bash", "-c", script});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(pairs_of(result.out), values);
}

} // namespace
