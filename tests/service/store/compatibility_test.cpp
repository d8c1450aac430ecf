// SPDX-License-Identifier: LGPL-2.1-or-later
// The in-place commit keeps the format of 2.4.0, whose commits wrote a
// temporary file and renamed it. The files below are a store 2.4.0 wrote,
// byte for byte: this release starts on it and commits over it, and its
// own commits of the same requests give exactly those files, the ones 2.4.0
// reads (the slot written over last shrank, and was cut to its size).
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "store.h"
#include "store_dir.h"

namespace {

using store_test::make_set;
using store_test::state_map;
using store_test::store_dir;
using store_test::to_map;

using files = std::map<std::string, std::string>;

std::string from_hex(const char *hex)
{
    std::string out;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
        out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return out;
}

// Its three requests, in order, and what 2.4.0 left after them.
const state_map requests[] = {
    {{"HWID", "0x1234:0x5678"}, {"MODEL", "K8"}, {"notes", std::string(300, 'n')}},
    {{"HWID", "0x1234:0x5678"}, {"MODEL", "K9"}, {"serial", "SN-00042"}},
    {{"HWID", "0x1234:0x5678"}, {"MODEL", "K10"}},
};
const files written_by_2_4_0{
    {"state.0", from_hex("4b53545653544f5201000000030000000000000002000000040000000d000000"
                         "485749443078313233343a30783536373805000000030000004d4f44454c4b31"
                         "302593155a")},
    {"state.1", from_hex("4b53545653544f5201000000020000000000000003000000040000000d000000"
                         "485749443078313233343a30783536373805000000020000004d4f44454c4b39"
                         "060000000800000073657269616c534e2d3030303432bf934c98")},
};

TEST(StoreCompatibility, StartsOnAStoreOf240AndCommitsOverIt)
{
    store_dir dir;
    for (const auto &[name, bytes] : written_by_2_4_0)
        dir.write(name, bytes);
    kestrovald::param_store st;
    kestrovald::param_set state;
    ASSERT_EQ(st.open(dir.path().c_str(), state), 0);
    EXPECT_EQ(st.generation(), 3u);
    EXPECT_EQ(to_map(state), requests[2]);

    const state_map next{{"HWID", "0x1234:0x5678"}, {"MODEL", "K11"}};
    ASSERT_EQ(st.commit(make_set(next)), 0);
    // Written over the older slot, the other one as it was.
    files now = dir.contents();
    EXPECT_EQ(now.size(), 2u);
    EXPECT_EQ(now["state.0"], written_by_2_4_0.at("state.0"));
    EXPECT_EQ(now["state.1"], store_test::encoded(next, 4));
    kestrovald::param_store again;
    kestrovald::param_set reread;
    ASSERT_EQ(again.open(dir.path().c_str(), reread, kestrovald::store_lock::none), 0);
    EXPECT_EQ(to_map(reread), next);
}

TEST(StoreCompatibility, WritesTheFilesOf240)
{
    store_dir dir;
    kestrovald::param_store st;
    kestrovald::param_set state;
    ASSERT_EQ(st.open(dir.path().c_str(), state), 0);
    for (const state_map &r : requests)
        ASSERT_EQ(st.commit(make_set(r)), 0);
    EXPECT_EQ(dir.contents(), written_by_2_4_0);
}

} // namespace
