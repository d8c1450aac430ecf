// SPDX-License-Identifier: LGPL-2.1-or-later
// The limits of a request and the service's answers on the bus: error
// names exactly as clients map them, messages that name the record.
#include <cerrno>
#include <string>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "service/declared_fixture.h"
#include "service/service_fixture.h"
#include "support/isolate.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

struct answer {
    std::string error_name; // empty for success
    std::string message;
};

// SetParameters (or another method of its signature) called directly, to
// see the error's name and message.
answer call_set(const records &params, const char *member = "SetParameters")
{
    answer result;
    sd_bus *bus = nullptr;
    sd_bus_message *m = nullptr;
    sd_bus_message *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_open_system(&bus), 0);
    EXPECT_GE(sd_bus_message_new_method_call(bus, &m, "com.vurn.KestrovalParameters1",
                                             "/com/vurn/KestrovalParameters1",
                                             "com.vurn.KestrovalParameters1", member),
              0);
    EXPECT_GE(sd_bus_message_open_container(m, 'a', "{ss}"), 0);
    for (const auto &[name, value] : params)
        EXPECT_GE(sd_bus_message_append(m, "{ss}", name.c_str(), value.c_str()), 0);
    EXPECT_GE(sd_bus_message_close_container(m), 0);
    if (sd_bus_call(bus, m, 0, &error, &reply) < 0) {
        result.error_name = error.name != nullptr ? error.name : "(none)";
        result.message = error.message != nullptr ? error.message : "";
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    sd_bus_flush_close_unref(bus);
    return result;
}

records numbered(int first, int count)
{
    records params;
    for (int i = first; i < first + count; i++)
        params.emplace_back("P" + std::to_string(i), std::to_string(i));
    return params;
}

class SmallLimits : public ServiceTest {
protected:
    std::vector<std::string> service_args() const override
    {
        return {"--max-parameters", "3", "--max-value-bytes", "8"};
    }
};

TEST_F(SmallLimits, CountsWhatAListingShows)
{
    ASSERT_EQ(set(numbered(1, 3)), 0);
    // Overrides and per-user key files are not listed, so they do not count;
    // replacing a parameter does not add one.
    ASSERT_EQ(set({{"P1", "again"}, {"HWID-fixed", "1.2"}, {"VURNNSKEY-daemon", "k"}, {"P2", "x"}}), 0);
    std::map<std::string, std::string> store = stored_files();
    directory before = published();
    EXPECT_EQ(set({{"P4", "4"}}), ENOSPC);
    EXPECT_EQ(set({{"P1", "x"}, {"P4", "4"}, {"P4", "again"}}), ENOSPC);
    EXPECT_EQ(published(), before);
    EXPECT_EQ(stored_files(), store);
    // Room made in the same request is room.
    EXPECT_EQ(clear(), 0);
    EXPECT_EQ(set(numbered(4, 3)), 0);
    EXPECT_EQ(published().size(), 3u);
}

TEST_F(SmallLimits, TheFirstRefusedRecordDecides)
{
    ASSERT_EQ(set(numbered(1, 2)), 0);
    directory before = published();
    struct row {
        const char *what;
        records params;
        int error;
    };
    const row rows[] = {
        {"an invalid record before the limit", {{"P3", "3"}, {"a/b", "x"}, {"P4", "4"}}, EINVAL},
        {"an invalid record after the limit", {{"P3", "3"}, {"P4", "4"}, {"a/b", "x"}}, ENOSPC},
        {"a value too long after the limit", {{"P3", "3"}, {"P4", "4"}, {"P5", "too long!"}}, ENOSPC},
        {"the limit passed by the last record", {{"P1", "again"}, {"P3", "3"}, {"P4", "4"}}, ENOSPC},
        {"replacements past the limit's record", {{"P3", "3"}, {"P4", "4"}, {"P1", "again"}}, ENOSPC},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(set(r.params), r.error);
        EXPECT_EQ(published(), before);
    }
    // Up to the limit, and not past it, is a request that succeeds.
    EXPECT_EQ(set({{"P3", "3"}, {"P1", "again"}, {"HWID-fixed", "1.2"}}), 0);
}

TEST_F(SmallLimits, TheValueLimitIsConfigured)
{
    EXPECT_EQ(set({{"A", std::string(8, 'v')}}), 0);
    EXPECT_EQ(set({{"A", std::string(9, 'v')}}), EINVAL);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"A", std::string(8, 'v')}}));
}

TEST_F(SmallLimits, AnswersNameTheRecordAndNeverTheValue)
{
    answer a = call_set({{"GOOD", "1"}, {"a/b", "secret-1"}});
    EXPECT_EQ(a.error_name, "com.vurn.KestrovalParameters1.InvalidParameterError");
    EXPECT_NE(a.message.find("record 2"), std::string::npos) << a.message;
    EXPECT_NE(a.message.find("a/b"), std::string::npos) << a.message;

    a = call_set({{"BIG", "secret-too-long"}});
    EXPECT_EQ(a.error_name, "com.vurn.KestrovalParameters1.InvalidParameterError");
    EXPECT_NE(a.message.find("record 1 (\"BIG\")"), std::string::npos) << a.message;

    a = call_set(numbered(1, 4));
    EXPECT_EQ(a.error_name, "com.vurn.KestrovalParameters1.TooManyParametersError");
    EXPECT_NE(a.message.find("at least 4 parameters, more than the limit of 3"), std::string::npos) << a.message;

    // The last request's line is the last to be written.
    std::string log = service_log_with("TooManyParametersError");
    for (const char *secret : {"secret-1", "secret-too-long"}) {
        EXPECT_EQ(a.message.find(secret), std::string::npos);
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
}

TEST_F(ServiceTest, AnInvalidNameOfManyBytesIsNamedShortAndWhole)
{
    // A name cut short in the answer must stay whole UTF-8, or no answer
    // could carry it.
    std::string name = std::string(63, 'x') + "\xc3\xbc" + std::string(1000, 'y');
    answer a = call_set({{name, "v"}});
    EXPECT_EQ(a.error_name, "com.vurn.KestrovalParameters1.InvalidParameterError");
    EXPECT_NE(a.message.find(std::string(63, 'x') + "...\""), std::string::npos) << a.message;
}

TEST_F(ServiceTest, SixtyParametersByDefaultAndNotOneMore)
{
    ASSERT_EQ(set(numbered(1, 60)), 0);
    EXPECT_EQ(set({{"P61", "61"}}), ENOSPC);
    EXPECT_EQ(published().size(), 60u);
    // Readers get all sixty, in one complete table.
    const kestroval_param *table = kestroval_get_all();
    ASSERT_NE(table, nullptr);
    std::size_t listed = 0;
    while (table[listed].name != nullptr)
        listed++;
    EXPECT_EQ(listed, 60u);
    errno = 0;
    EXPECT_EQ(kestroval_get("P61"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    kestroval_free();
}

TEST_F(ServiceTest, EveryRequestIsLoggedWithoutItsValues)
{
    ASSERT_EQ(set({{"VURNNSKEY", "the-key-itself"}, {"MODEL", "model-value"}}), 0);
    ASSERT_EQ(set({{"bad/name", "bad-value"}}), EINVAL);
    ASSERT_EQ(clear(), 0);
    std::string log = service_log_with("<6>kestrovald: uid 0: ClearDevice: done");
    EXPECT_NE(log.find("<6>kestrovald: uid 0: SetParameters \"VURNNSKEY\" \"MODEL\": done"), std::string::npos)
        << log;
    EXPECT_NE(log.find("<5>kestrovald: uid 0: SetParameters \"bad/name\": "
                       "com.vurn.KestrovalParameters1.InvalidParameterError"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("<6>kestrovald: uid 0: ClearDevice: done"), std::string::npos) << log;
    for (const char *value : {"the-key-itself", "model-value", "bad-value"})
        EXPECT_EQ(log.find(value), std::string::npos) << value;
}

// The log is the record of who changed what and of who was refused: a
// request that changes nothing leaves no line there, unless the service is
// asked to be verbose.
void unchanged_and_refused_requests()
{
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    ASSERT_EQ(set({{"bad/name", "v"}}), EINVAL);
    ASSERT_EQ(clear(), 0);
    ASSERT_EQ(clear(), 0);
}

TEST_F(ServiceTest, ARequestThatChangesNothingLeavesNoLine)
{
    unchanged_and_refused_requests();
    ASSERT_EQ(set({{"REGION", "eu"}}), 0);
    std::string log = service_log_with("SetParameters \"REGION\": done");
    EXPECT_EQ(count_of(log, "SetParameters \"MODEL\": done"), 1u) << log;
    EXPECT_EQ(count_of(log, "SetParameters \"bad/name\": com.vurn.KestrovalParameters1.InvalidParameterError"), 1u)
        << log;
    EXPECT_EQ(count_of(log, "ClearDevice: done"), 1u) << log;
}

class VerboseService : public ServiceTest {
protected:
    std::vector<std::string> service_args() const override { return {"--keep", "HWID", "--verbose"}; }
};

TEST_F(VerboseService, LogsEveryRequest)
{
    unchanged_and_refused_requests();
    ASSERT_EQ(set({{"REGION", "eu"}}), 0);
    std::string log = service_log_with("SetParameters \"REGION\": done");
    EXPECT_EQ(count_of(log, "SetParameters \"MODEL\": done"), 2u) << log;
    EXPECT_EQ(count_of(log, "ClearDevice: done"), 2u) << log;
}

TEST_F(ServiceTest, NoNameCanForgeALogLine)
{
    // A valid name: any byte but "/" may be in one.
    ASSERT_EQ(set({{"evil\n<3>kestrovald: forged \"line\"", "x"}}), 0);
    const std::string evil = "SetParameters \"evil\\x0a<3>kestrovald: forged \\x22line\\x22\": done";
    std::string log = service_log_with(evil);
    EXPECT_NE(log.find(evil), std::string::npos) << log;
    EXPECT_EQ(log.find("\n<3>kestrovald: forged"), std::string::npos) << log;
    // Nor drive a terminal: a C1 control (CSI) goes as the escapes of its
    // two bytes.
    ASSERT_EQ(set({{"csi\xc2\x9b[2J", "x"}}), 0);
    const std::string csi = "SetParameters \"csi\\xc2\\x9b[2J\": done";
    log = service_log_with(csi);
    EXPECT_NE(log.find(csi), std::string::npos) << log;
}

TEST_F(ServiceTest, ALongRequestIsLoggedOnOneLineCutShort)
{
    records params;
    for (int i = 0; i < 61; i++)
        params.emplace_back(std::string(40, 'N') + std::to_string(i), "x");
    ASSERT_EQ(set(params), ENOSPC);
    std::string log = service_log_with("TooManyParametersError");
    std::size_t at = log.find("SetParameters \"" + std::string(40, 'N') + "0\" ");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(" more): com.vurn.KestrovalParameters1.TooManyParametersError"), std::string::npos) << line;
    EXPECT_LT(line.size(), 1024u);
}

// A refusal quotes the caller's name to the caller as it came, and escapes
// it in the log: no name or value can forge a line there, nor drive a
// terminal that shows the journal.
TEST_F(ServiceTest, NoRefusalCanForgeALogLine)
{
    const std::string forged = "x/\n<0>kestrovald: uid 0: ClearDevice: done\n";
    const std::string escape = "valid\x1b[2Jname\xc2\x9b";
    answer refused = call_set({{forged, "v"}});
    EXPECT_EQ(refused.error_name, "com.vurn.KestrovalParameters1.InvalidParameterError");
    EXPECT_NE(refused.message.find("(\"" + forged + "\")"), std::string::npos) << refused.message;
    answer too_long = call_set({{escape, std::string(70000, 'v')}});
    EXPECT_EQ(too_long.error_name, "com.vurn.KestrovalParameters1.InvalidParameterError");
    std::string log = service_log_with("the value is longer than");
    EXPECT_EQ(log.find("\n<0>"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find("\xc2\x9b"), std::string::npos) << log;
    EXPECT_NE(log.find("record 1 (\"x/\\x0a<0>kestrovald: uid 0: ClearDevice: done\\x0a\"): not a valid"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("record 1 (\"valid\\x1b[2Jname\\xc2\\x9b\"): the value is longer than"), std::string::npos)
        << log;
}

// Names a listing leaves out (the users' key files, the overrides) have a
// bound of their own: a request that would leave more and adds one is
// refused whole, naming the bound; a store past it (the bound was lowered)
// still takes every request that adds none.
struct unlisted_case {
    const char *name;
    records stored;  // before, with the bound of 4
    records request; // with the bound of 2
    std::string error_name;
};

void PrintTo(const unlisted_case &c, std::ostream *os)
{
    *os << c.name;
}

class UnlistedBound : public ServiceTest, public ::testing::WithParamInterface<unlisted_case> {
protected:
    std::vector<std::string> service_args() const override { return {"--max-unlisted", bound_}; }
    const char *bound_ = "4";
};

TEST_P(UnlistedBound, RefusesOnlyWhatAddsOnePastIt)
{
    const unlisted_case &c = GetParam();
    ASSERT_EQ(set(c.stored), 0);
    bound_ = "2";
    ASSERT_TRUE(restart());
    auto before = published_values();
    answer a = call_set(c.request);
    EXPECT_EQ(a.error_name, c.error_name) << a.message;
    if (c.error_name.empty()) {
        EXPECT_NE(published_values(), before);
        return;
    }
    EXPECT_NE(a.message.find("more than the limit of 2 (--max-unlisted)"), std::string::npos) << a.message;
    EXPECT_EQ(published_values(), before);
}

const std::string too_many = "com.vurn.KestrovalParameters1.TooManyParametersError";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, UnlistedBound,
    ::testing::Values(
        unlisted_case{"up_to_the_bound", {{"VURNNSKEY-a", "1"}}, {{"HWID-fixed", "1.2"}}, ""},
        unlisted_case{"one_past_it", {{"VURNNSKEY-a", "1"}, {"VURNNSKEY-b", "2"}}, {{"VURNNSKEY-c", "3"}}, too_many},
        unlisted_case{"past_it_later_in_the_request", {{"VURNNSKEY-a", "1"}},
                      {{"MODEL", "K8"}, {"X-fixed", "1"}, {"Y-fixed", "2"}}, too_many},
        unlisted_case{"a_store_past_it_changes_a_value",
                      {{"VURNNSKEY-a", "1"}, {"VURNNSKEY-b", "2"}, {"VURNNSKEY-c", "3"}}, {{"VURNNSKEY-a", "new"}}, ""},
        unlisted_case{"a_store_past_it_takes_a_listed_name",
                      {{"VURNNSKEY-a", "1"}, {"VURNNSKEY-b", "2"}, {"VURNNSKEY-c", "3"}}, {{"MODEL", "K8"}}, ""},
        unlisted_case{"a_store_past_it_adds_no_more",
                      {{"VURNNSKEY-a", "1"}, {"VURNNSKEY-b", "2"}, {"VURNNSKEY-c", "3"}}, {{"HWID-fixed", "1"}},
                      too_many}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

TEST_F(ServiceTest, SixteenUnlistedNamesByDefault)
{
    records keys;
    for (int i = 0; i < 16; i++)
        keys.emplace_back("VURNNSKEY-user" + std::to_string(i), "k");
    ASSERT_EQ(set(keys), 0);
    EXPECT_EQ(set({{"VURNNSKEY-user16", "k"}}), ENOSPC);
}

// The last places of --max-parameters are kept from the writers= groups
// (--delegated-reserve): a request of theirs that adds a listed name past
// the limit less the reserve is refused, naming the reserve; root, the
// writers' group, and their requests that add no name are held to the limit
// alone.
enum class caller { root, writers_group, delegated };

struct reserve_case {
    const char *name;
    const char *max;
    const char *reserve;
    records stored; // by root, before
    caller who;
    const char *member;
    records request;
    // What the refusal's message holds; null when the request is taken.
    const char *refusal;
};

void PrintTo(const reserve_case &c, std::ostream *os)
{
    *os << c.name;
}

class DelegatedReserve : public Delegated, public ::testing::WithParamInterface<reserve_case> {
protected:
    std::vector<std::string> service_args() const override
    {
        return {"--max-parameters", GetParam().max, "--delegated-reserve", GetParam().reserve};
    }
};

TEST_P(DelegatedReserve, KeepsTheLastPlacesFromWritersGroups)
{
    const reserve_case &c = GetParam();
    start_with("NET_* text writers=netcfg\nVURNNSKEY-stclient text writers=netcfg\n");
    ASSERT_EQ(set(c.stored), 0) << service_log();
    auto before = published_values();
    const sandbox::user &who = c.who == caller::root            ? sandbox::root
                               : c.who == caller::writers_group ? sandbox::writer
                                                                : sandbox::stclient;
    // 0 when the answer is the one expected; its errno to tell which it was.
    int status = as_logged_in(who, [&] {
        answer a = call_set(c.request, c.member);
        if (c.refusal == nullptr)
            return a.error_name.empty() ? 0 : 1;
        return a.error_name == too_many && a.message.find(c.refusal) != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << service_log();
    if (c.refusal != nullptr) {
        EXPECT_EQ(published_values(), before);
        return;
    }
    for (const auto &[name, value] : c.request)
        EXPECT_EQ(published_values()[name], value) << name;
}

records listed(int count)
{
    records params;
    for (int i = 1; i <= count; i++)
        params.emplace_back("P" + std::to_string(i), "p");
    return params;
}

records with(records params, const records &more)
{
    params.insert(params.end(), more.begin(), more.end());
    return params;
}

const char *const set_member = "SetParameters";
const char *const add_member = "AddParameters";

// With 6 and 2, a writers= group fills 4 places.
const reserve_case reserve_cases[] = {
    {"delegated_up_to_the_bound", "6", "2", listed(2), caller::delegated, set_member,
     {{"NET_A", "a"}, {"NET_B", "b"}}, nullptr},
    {"delegated_past_the_bound", "6", "2", with(listed(2), {{"NET_A", "a"}}), caller::delegated, set_member,
     {{"NET_B", "b"}, {"NET_C", "c"}},
     "the request would leave at least 5 parameters, more than the 4 a writers= group may fill: the limit of 6 "
     "(--max-parameters) less the reserve of 2 (--delegated-reserve) for root and group kestroval"},
    {"delegated_add_below_the_limit", "6", "2", listed(4), caller::delegated, add_member, {{"NET_A", "a"}},
     "at least 5 parameters, more than the 4 a writers= group may fill"},
    {"root_fills_the_reserve", "6", "2", with(listed(2), {{"NET_A", "a"}, {"NET_B", "b"}}), caller::root,
     set_member, {{"FRESHNAME", "x"}, {"SERIAL", "K7"}}, nullptr},
    {"writers_group_fills_the_reserve", "6", "2", listed(4), caller::writers_group, set_member,
     {{"FRESHNAME", "x"}, {"SERIAL", "K7"}}, nullptr},
    {"delegated_past_the_limit_itself", "6", "2", listed(6), caller::delegated, set_member, {{"NET_A", "a"}},
     "at least 7 parameters, more than the 4 a writers= group may fill"},
    {"delegated_changes_a_value_at_the_limit", "6", "2", with(listed(5), {{"NET_A", "a"}}), caller::delegated,
     set_member, {{"NET_A", "new"}}, nullptr},
    {"delegated_adds_a_key_file_at_the_limit", "6", "2", listed(6), caller::delegated, set_member,
     {{"VURNNSKEY-stclient", "own key"}}, nullptr},
    {"delegated_empty_request_at_the_limit", "6", "2", listed(6), caller::delegated, set_member, {}, nullptr},
    {"reserve_as_large_as_the_limit", "3", "3", {}, caller::delegated, set_member, {{"NET_A", "a"}},
     "at least 1 parameters, more than the 0 a writers= group may fill: the limit of 3 (--max-parameters) less "
     "the reserve of 3 (--delegated-reserve)"},
    {"reserve_larger_than_the_limit", "3", "5", {{"NET_A", "a"}}, caller::delegated, add_member, {{"NET_B", "b"}},
     "more than the 0 a writers= group may fill: the limit of 3 (--max-parameters) less the reserve of 5"},
    {"reserve_larger_than_the_limit_a_change", "3", "5", {{"NET_A", "a"}}, caller::delegated, set_member,
     {{"NET_A", "new"}}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, DelegatedReserve, ::testing::ValuesIn(reserve_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// Eight places by default: the group stops at 52 of 60, and root
// still adds.
TEST_F(Delegated, EightPlacesAreKeptByDefault)
{
    start_with("NET_* text writers=netcfg\n");
    records params;
    for (int i = 0; i < 52; i++)
        params.emplace_back("NET_F" + std::to_string(i), "x");
    EXPECT_EQ(as_logged_in(sandbox::stclient, [&] { return set(params); }), 0) << service_log();
    EXPECT_EQ(as_logged_in(sandbox::stclient, [] { return set({{"NET_F52", "x"}}); }), ENOSPC);
    EXPECT_EQ(set({{"FRESHNAME", "x"}, {"SERIAL", "K7"}}), 0);
    EXPECT_EQ(published().size(), 54u);
}

// AddParameters commits only when no record names a stored parameter, as
// it is written; the refusal names the record.
TEST_F(ServiceTest, AddParametersRefusesAStoredNameAndChangesNothing)
{
    ASSERT_EQ(set({{"MODEL", "K8"}, {"VURNNSKEY", "shared"}}), 0);
    auto before = published_values();
    answer a = call_set({{"NEW", "1"}, {"MODEL", "K9"}}, "AddParameters");
    EXPECT_EQ(a.error_name, "com.vurn.KestrovalParameters1.ParameterExistsError");
    EXPECT_NE(a.message.find("record 2 (\"MODEL\"): the parameter exists"), std::string::npos) << a.message;
    EXPECT_EQ(published_values(), before);
    EXPECT_EQ(call_set({{"NEW", "1"}, {"OTHER", "2"}}, "AddParameters").error_name, "");
    EXPECT_EQ(published_values()["NEW"], "1");
}

// A user with a key file of its own, allowed to write: its add of
// "VURNNSKEY" passes the library's test of its own file, and the service
// refuses it while the shared key is stored, rather than overwrite that.
class KeyUserWrites : public ServiceTest {
protected:
    const char *bus_config() const override { return nullptr; }
    std::vector<std::string> service_args() const override { return {"--writers-group", "keystore"}; }
};

TEST_F(KeyUserWrites, AddOfTheKeyParameterDoesNotOverwriteTheSharedKey)
{
    REQUIRE_USER_SWITCH();
    ASSERT_EQ(set({{"VURNNSKEY", "shared"}}), 0);
    int status = sandbox::forked(&sandbox::keystore, [] {
        int r = add({{"VURNNSKEY", "mine"}});
        EXPECT_EQ(r, EEXIST);
        return r == EEXIST ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(published_values()["VURNNSKEY"], "shared");
}

} // namespace
