// SPDX-License-Identifier: LGPL-2.1-or-later
#include "commit_scenarios.h"

#include <cctype>

#include <gtest/gtest.h>

namespace store_test {

// The list is built on the first call and lives until the process ends, so the reference stays
// valid for each caller.
const std::vector<commit_scenario> &commit_scenarios()
{
    static const state_map device{{"HWID", "0x1234:0x5678"}, {"serial", "SN-00042"}};
    // Lacks the serial and differs from each state after, so a start that falls back to the older
    // generation matches neither before nor after.
    static const state_map earlier{{"HWID", "0x1234:0x5678"}};
    // clang-format off
    static const std::vector<commit_scenario> all{
        {"one record", earlier, device,
         {{"HWID", "0x1234:0x5678"}, {"serial", "SN-00042"}, {"colour", "blue"}}},
        {"several records", earlier, device,
         {{"HWID", "0x1234:0x5678"},
          {"serial", "SN-00043"},
          {"colour", "red"},
          {"empty", ""},
          {"large", std::string(65536, 'L')}}},
        {"a key file", earlier, device,
         {{"HWID", "0x1234:0x5678"},
          {"serial", "SN-00042"},
          {"VURNNSKEY", "shared-secret"},
          {"VURNNSKEY-keystore", "keystore-secret"}}},
        {"clear", earlier, device, {}},
        {"one record, written 16 bytes at a time", earlier, device,
         {{"HWID", "0x1234:0x5678"}, {"serial", "SN-00042"}, {"colour", "blue"}}, 16},
    };
    // clang-format on
    return all;
}

// The two commits leave a generation in each slot, so the scenario's own commit is the third and
// writes over the slot that holds previous.
void prepare(const store_dir &dir, const commit_scenario &s, kestrovald::param_store &st)
{
    // A fault or write limit left from an earlier round would otherwise strike the setup's own
    // calls.
    fault::arm(0);
    fault::limit_writes(0);
    {
        // The block ends this store's life before st opens the same directory, also with the
        // default lock argument.
        kestrovald::param_store first;
        kestrovald::param_set state;
        ASSERT_EQ(first.open(dir.path().c_str(), state), 0);
        ASSERT_EQ(first.commit(make_set(s.previous)), 0);
        ASSERT_EQ(first.commit(make_set(s.before)), 0);
    }
    kestrovald::param_set state;
    ASSERT_EQ(st.open(dir.path().c_str(), state), 0);
    ASSERT_EQ(to_map(state), s.before);
}

state_map expect_whole_state(const store_dir &dir, const commit_scenario &s, expected_state e)
{
    // A start beside whatever store object the case still holds.
    kestrovald::param_store st;
    kestrovald::param_set state;
    EXPECT_EQ(st.open(dir.path().c_str(), state, kestrovald::store_lock::none), 0);
    state_map found = to_map(state);
    const char *what = found == s.before  ? "the state before it"
                       : found == s.after ? "the state after it"
                                          : "a state neither before nor after it";
    switch (e) {
    case expected_state::before_or_after:
        EXPECT_TRUE(found == s.before || found == s.after) << "a start during the commit finds " << what;
        break;
    case expected_state::after:
        EXPECT_TRUE(found == s.after) << "the commit reported success, but a start finds " << what;
        break;
    case expected_state::before:
        EXPECT_TRUE(found == s.before) << "the commit reported failure, but a start finds " << what;
        break;
    }
    // Looked at only after open, which may itself clear such files away.
    for (const auto &[name, bytes] : dir.contents())
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left after open";
    // This commit replaces what the directory held, so the result is the copy taken before it, and
    // each call needs a directory of its own.
    const state_map next{{"next", "request"}};
    EXPECT_EQ(st.commit(make_set(next)), 0);
    kestrovald::param_store again;
    kestrovald::param_set reread;
    EXPECT_EQ(again.open(dir.path().c_str(), reread, kestrovald::store_lock::none), 0);
    EXPECT_EQ(to_map(reread), next);
    return found;
}

// With nth 0 no call fails, yet the write limit still holds; fault::limit_writes(0) lifts it.
void arm(const commit_scenario &s, long nth, fault::action what)
{
    fault::arm(nth, what);
    fault::limit_writes(s.write_limit);
}

// gtest takes only letters, digits and underscores in a case name: "a key file" becomes
// "a_key_file".
std::string case_name(const commit_scenario &s)
{
    std::string out;
    for (const char *c = s.name; *c; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

} // namespace store_test
