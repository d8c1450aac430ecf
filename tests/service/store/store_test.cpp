// SPDX-License-Identifier: LGPL-2.1-or-later
// The store through its interface: round trips, the two generations, and
// what open() does with leftovers.
#include <cerrno>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "store.h"
#include "store_dir.h"

namespace {

using kestrovald::param_set;
using kestrovald::param_store;
using store_test::encoded;
using store_test::make_set;
using store_test::state_map;
using store_test::store_dir;
using store_test::to_map;

// Beside the store that holds it.
state_map reopen(const store_dir &dir)
{
    param_store s;
    param_set state;
    EXPECT_EQ(s.open(dir.path().c_str(), state, kestrovald::store_lock::none), 0);
    return to_map(state);
}

TEST(StoreTest, EmptyDirectoryIsAnEmptyState)
{
    store_dir dir;
    param_store s;
    param_set state = make_set({{"stale", "x"}});
    ASSERT_EQ(s.open(dir.path().c_str(), state), 0);
    EXPECT_TRUE(state.empty());
    EXPECT_EQ(s.generation(), 0u);
    EXPECT_TRUE(dir.contents().empty());
}

TEST(StoreTest, CommitsRoundTrip)
{
    const state_map states[] = {
        {{"HWID", "A1:B2"}},
        {{"HWID", "A1:B2"}, {"VURNNSKEY", "secret"}, {"VURNNSKEY-keystore", "other"}},
        {{"empty", ""}, {"long", std::string(65536, 'v')}, {"newline", "a\nb\n"}},
        {},
    };
    store_dir dir;
    param_store s;
    param_set state;
    ASSERT_EQ(s.open(dir.path().c_str(), state), 0);
    std::uint64_t generation = 0;
    for (const state_map &m : states) {
        ASSERT_EQ(s.commit(make_set(m)), 0);
        EXPECT_EQ(s.generation(), ++generation);
        EXPECT_EQ(reopen(dir), m);
    }
}

TEST(StoreTest, KeepsTheCurrentAndThePreviousGeneration)
{
    store_dir dir;
    param_store s;
    param_set state;
    ASSERT_EQ(s.open(dir.path().c_str(), state), 0);
    ASSERT_EQ(s.commit(make_set({{"a", "1"}})), 0);
    ASSERT_EQ(s.commit(make_set({{"a", "2"}})), 0);
    ASSERT_EQ(s.commit(make_set({{"a", "3"}})), 0);
    auto files = dir.contents();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files["state.0"], encoded({{"a", "3"}}, 3));
    EXPECT_EQ(files["state.1"], encoded({{"a", "2"}}, 2));
}

// A commit writes the spare in place: a FIFO put at its name while the
// service runs fails the commit, rather than hold it forever.
TEST(StoreTest, AFifoAtTheSparesNameFailsTheCommitWithoutWaiting)
{
    store_dir dir;
    param_store s;
    param_set state;
    ASSERT_EQ(s.open(dir.path().c_str(), state), 0);
    ASSERT_EQ(s.commit(make_set({{"a", "1"}})), 0);
    ASSERT_EQ(::mkfifo(dir.file("state.1").c_str(), 0600), 0);
    EXPECT_EQ(s.commit(make_set({{"a", "2"}})), -ENXIO);
    EXPECT_EQ(reopen(dir), (state_map{{"a", "1"}}));
}

// The store holds the key parameters: its files are root's alone, whatever
// the umask.
TEST(StoreTest, FilesHaveMode0600WhateverTheUmask)
{
    store_dir dir;
    param_store s;
    param_set state;
    ASSERT_EQ(s.open(dir.path().c_str(), state), 0);
    for (mode_t mask : {0000, 0022, 0077}) {
        mode_t saved = ::umask(mask);
        int result = s.commit(make_set({{"VURNNSKEY", "secret"}}));
        ::umask(saved);
        ASSERT_EQ(result, 0);
        struct stat st;
        std::string current = s.generation() % 2 ? "state.0" : "state.1";
        ASSERT_EQ(::stat(dir.file(current).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << mask;
    }
}

// The generation never wraps: a slot at the largest number is damaged (the
// one before it is used), and the commit that would write it is refused,
// leaving the store as it was, rather than write 0, which a start would
// take for older than every other.
TEST(StoreTest, TheGenerationNeverWraps)
{
    store_dir dir;
    dir.write("state.0", encoded({{"a", "older"}}, 5));
    dir.write("state.1", encoded({{"a", "forged"}}, UINT64_MAX));
    param_set state;
    {
        param_store s;
        ASSERT_EQ(s.open(dir.path().c_str(), state), 0);
        EXPECT_EQ(to_map(state), (state_map{{"a", "older"}}));
    }

    store_dir last;
    last.write("state.0", encoded({{"a", "last"}}, UINT64_MAX - 1));
    param_store s;
    ASSERT_EQ(s.open(last.path().c_str(), state), 0);
    auto before = last.contents();
    EXPECT_EQ(s.commit(make_set({{"a", "next"}})), -EOVERFLOW);
    EXPECT_EQ(last.contents(), before);
    EXPECT_EQ(reopen(last), (state_map{{"a", "last"}}));
}

} // namespace
