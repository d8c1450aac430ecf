// SPDX-License-Identifier: LGPL-2.1-or-later
// set --file and add --file: the records of a file, one request with the
// operands, in the order given; the lines form and the NUL form of list
// --null; every refusal names the file and the line (or the record), and
// nothing is sent then.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bus_config.h"
#include "tool_command.h"
#include "tools/tool_fixture.h"
#include "tools/tool_runner.h"
#include "write/write_support.h"

namespace {

using namespace tool_test;
using write_test::add_calls_without_add;
using write_test::seen_call;
using write_test::set_call;

constexpr char input[] = "/run/kestroval-test-input";

struct file_case {
    const char *name;
    std::string bytes; // what the file holds
    std::vector<std::string> args; // "FILE" stands for the file's path
    std::vector<seen_call> calls = {};
    std::string err = {};
    int status = 0;
    sandbox::service_answer answer = sandbox::service_answer::success();
};

void PrintTo(const file_case &c, std::ostream *os)
{
    *os << c.name;
}

const std::string file_at = std::string(input) + ", ";
using sandbox::service_answer;
const std::string invalid_error = "com.vurn.KestrovalParameters1.InvalidParameterError";
const std::string access_denied = "org.freedesktop.DBus.Error.AccessDenied";
const std::string not_a_mac = "record 3 (\"MAC\"): not a MAC address (six pairs of hexadecimal digits separated by ':')";
const std::string not_delegated = "not delegated to the caller's groups: record 2 (\"HWID\"): outside NET_*";

// The bytes of a literal, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

std::vector<file_case> cases()
{
    const std::vector<seen_call> nothing;
    // clang-format off
    return {
        {"lines", "A=1\nB=two words\n", {"set", "--file", "FILE"}, {set_call({{"A", "1"}, {"B", "two words"}})}},
        {"skips_blank_and_comment_lines", "# the defaults\n\n  \t\nA=1\n#B=2\n", {"set", "--file", "FILE"},
         {set_call({{"A", "1"}})}},
        {"awkward_values", "URL=a=b\nTAB=\tx\t\nQUOTES='\"\\\nUTF=caf\xc3\xa9 \xe2\x82\xac\nCTRL=\x01\x1b[m\nEMPTY=\n",
         {"set", "--file", "FILE"},
         {set_call({{"URL", "a=b"},
                    {"TAB", "\tx\t"},
                    {"QUOTES", "'\"\\"},
                    {"UTF", "caf\xc3\xa9 \xe2\x82\xac"},
                    {"CTRL", "\x01\x1b[m"},
                    {"EMPTY", ""}})}},
        {"a_last_line_without_newline", "A=1\nB=2", {"set", "--file", "FILE"}, {set_call({{"A", "1"}, {"B", "2"}})}},
        {"an_empty_file_is_an_empty_request", "", {"set", "--file", "FILE"}, {set_call({})}},
        {"a_carriage_return", "A=1\r\n", {"set", "--file", "FILE"}, nothing,
         "kestroval: " + file_at +
             "line 1: ends in a carriage return (a file edited on another system?); it would be taken into the value\n",
         1},
        {"a_line_without_equals", "A=1\n# fine\nBROKEN\n", {"set", "--file", "FILE"}, nothing,
         "kestroval: " + file_at + "line 3: not of the form NAME=VALUE\n", 1},
        {"a_line_without_name", "=1\n", {"set", "--file", "FILE"}, nothing,
         "kestroval: " + file_at + "line 1: no NAME before \"=\"\n", 1},
        {"an_invalid_name", "A=1\na/b=2\n", {"set", "--file", "FILE"}, nothing,
         "kestroval: " + file_at +
             "line 2: not a valid parameter name (1 to 62 bytes, not beginning with \".\", no \"/\")\n",
         1},
        {"a_value_that_is_not_utf8", "A=1\nLATIN=caf\xe9\n", {"set", "--file", "FILE"}, nothing,
         "kestroval: " + file_at +
             "line 2: the value is not valid UTF-8, which the system bus cannot carry; nothing was sent\n",
         1},
        {"nul_records", bytes("A=line 1\nline 2\n\0B=\0#C=3\0"), {"set", "--null", "--file", "FILE"},
         {set_call({{"A", "line 1\nline 2\n"}, {"B", ""}, {"#C", "3"}})}},
        {"nul_after_file", bytes("A=1\0"), {"set", "--file", "FILE", "--null"}, {set_call({{"A", "1"}})}},
        {"nul_record_cut_short", bytes("A=1\0B=2"), {"set", "--null", "--file", "FILE"}, nothing,
         "kestroval: " + file_at + "record 2: not ended by a NUL byte (a file cut short?)\n", 1},
        {"nul_empty_record", bytes("A=1\0\0"), {"set", "--null", "--file", "FILE"}, nothing,
         "kestroval: " + file_at + "record 2: an empty record\n", 1},
        // The file's records at the place of --file; the service takes the
        // later of two records of a name.
        {"operands_and_file_in_order", "X=1\nY=1\n", {"set", "X=0", "--file", "FILE", "X=2"},
         {set_call({{"X", "0"}, {"X", "1"}, {"Y", "1"}, {"X", "2"}})}},
        {"add_from_a_file", "NEW=1\n", {"add", "--file", "FILE"}, add_calls_without_add({{"NEW", "1"}})},
        {"a_missing_file", "", {"set", "--file", "/run/kestroval-test-nowhere"}, nothing,
         "kestroval: /run/kestroval-test-nowhere: No such file or directory\n", 1},
        {"null_without_file", "", {"set", "--null", "A=1"}, nothing,
         "kestroval: set: --null is the form of the records of --file: give --file FILE\n"
         "Try 'kestroval set --help' for more information.\n",
         2},
        // The service's refusal of a record is told of the line it came
        // from: of the rules of names and values, and of a delegated
        // writer's names. An operand is named as before.
        {"refused_record_of_a_file", "# the line's\nA=1\nMAC=00-1b\n", {"set", "X=1", "--file", "FILE"},
         {set_call({{"X", "1"}, {"A", "1"}, {"MAC", "00-1b"}})},
         "kestroval: " + file_at + "line 3: refused by the parameter service: " + not_a_mac + "\n", 1,
         service_answer::error(invalid_error, not_a_mac)},
        {"not_delegated_record_of_a_file", "NET_IP=10.0.0.2\nHWID=7d4.1\n", {"set", "--file", "FILE"},
         {set_call({{"NET_IP", "10.0.0.2"}, {"HWID", "7d4.1"}})},
         "kestroval: " + file_at + "line 2: permission denied: " + not_delegated + "\n", 1,
         service_answer::error(access_denied, not_delegated)},
        {"not_delegated_record_of_an_operand", "HWID=7d4.1\n", {"set", "HWID=7d4.1", "--file", "FILE"},
         {set_call({{"HWID", "7d4.1"}, {"HWID", "7d4.1"}})},
         "kestroval: set: permission denied: not delegated to the caller's groups: record 1 (\"HWID\"): outside "
         "NET_*\n", 1,
         service_answer::error(access_denied, "not delegated to the caller's groups: record 1 (\"HWID\"): outside NET_*")},
        // Only the service's own words count: a policy's refusal that looks
        // like a record's names no line.
        {"access_denied_of_another_shape", "A=1\n", {"set", "--file", "FILE"}, {set_call({{"A", "1"}})},
         "kestroval: set: permission denied: only root and members of group kestroval may write (the system bus's "
         "policy refused the request)\n", 1,
         service_answer::error(access_denied, "record 1 (\"A\"): no")},
        {"file_without_argument", "", {"set", "--file"}, nothing,
         "kestroval: set: option --file needs a value\nTry 'kestroval set --help' for more information.\n", 2},
    };
    // clang-format on
}

class FileRequest : public ToolTest, public ::testing::WithParamInterface<file_case> {};

TEST_P(FileRequest, IsOneRequestOrNothing)
{
    const file_case &c = GetParam();
    start({}, true);
    service->answer_with(c.answer);
    write_text(input, c.bytes);
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(arg == "FILE" ? input : arg);
    run_result result = run_tool(args);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(write_test::seen_calls(*service), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Table, FileRequest, ::testing::ValuesIn(cases()),
                         [](const auto &row) { return std::string(row.param.name); });

// "-" is standard input.
TEST_F(ToolTest, AFileOfMinusIsStandardInput)
{
    start({}, true);
    write_text(input, "A=from standard input\n");
    std::string command;
    for (const char *const *word = tool_command; *word != nullptr; word++)
        command += std::string("'") + *word + "' ";
    run_result result = run({"/bin/sh", "-c", command + "set --file - < " + input});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(write_test::seen_calls(*service), std::vector{set_call({{"A", "from standard input"}})});
}

// What the system bus cannot carry is refused before it is sent: a file
// without end (/dev/zero) at the size of one message, and a request whose
// message would be larger, which the bus would drop with the connection.
TEST_F(ToolTest, RefusesWhatTheBusCannotCarry)
{
    start({}, true);
    std::string lines;
    // 16.5 MB of file, more than 32 MiB as a message: each record takes
    // its padding and lengths besides its bytes.
    for (int i = 0; i < 1500000; i++) {
        char line[16];
        std::snprintf(line, sizeof line, "P%07d=1\n", i);
        lines += line;
    }
    write_text(input, lines);
    run_result result = run_tool({"set", "--file", input});
    EXPECT_EQ(result.err.substr(0, 33), "kestroval: set: the request takes") << result.err;
    EXPECT_NE(result.err.find("which carries at most 33554432; nothing was sent\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.status, 1);

    result = run_tool({"set", "--file", "/dev/zero"});
    EXPECT_EQ(result.err, "kestroval: /dev/zero: holds more than 33554432 bytes, the most one message of the system bus "
                          "carries\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(service->calls().empty());
}

// A bus that takes less than the shipped limit drops the connection of a
// request it does not take: that is what is said, with the request's size,
// not an answer of the service.
TEST_F(ToolTest, SaysWhenTheBusDroppedTheConnection)
{
    const std::string config = "/run/kestroval-test-small-bus.conf";
    std::string text = sandbox::bus_config;
    const std::string shipped = ">33554432<";
    text.replace(text.find(shipped), shipped.size(), ">1048576<");
    write_text(config, text);
    bus.emplace(config.c_str());
    ASSERT_TRUE(bus->started());
    service.emplace(*bus);
    ASSERT_TRUE(service->started());

    write_text(input, "A=" + std::string(2000000, 'x') + "\n");
    run_result result = run_tool({"set", "--file", input});
    EXPECT_EQ(result.err, "kestroval: set: the system bus closed the connection before an answer came: the request "
                          "took up to 2002765 bytes, perhaps more than the bus's max_message_size (33554432 as "
                          "shipped)\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(service->calls().empty());
}

} // namespace
