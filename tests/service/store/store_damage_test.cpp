// SPDX-License-Identifier: LGPL-2.1-or-later
// A damaged store, file by file: open() starts from the newest good
// generation and logs what is damaged. Beside it, a spare as an unfinished
// commit leaves it (a regular file of this format) stays for the next
// commit to write over; other damage is kept under a name of its own. With
// no good generation it refuses and touches nothing.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "store.h"
#include "store_dir.h"

namespace {

using kestrovald::param_set;
using kestrovald::param_store;
using store_test::captured_stderr;
using store_test::encoded;
using store_test::make_set;
using store_test::state_map;
using store_test::store_dir;
using store_test::to_map;
using store_test::without_times;

using files = std::map<std::string, std::string>;

// The values are distinctive, so a log line quoting one is found.
const state_map previous_state{{"HWID", "hwid-previous"}, {"VURNNSKEY", "secret-previous"}};
const state_map current_state{{"HWID", "hwid-current"}, {"VURNNSKEY", "secret-current"}};
const std::string previous_bytes = encoded(previous_state, 1);
const std::string current_bytes = encoded(current_state, 2);

struct outcome {
    int result;
    state_map state;
    files after; // with the times of set-aside names made constant
    std::string log;
    files committed; // the same, once a commit followed
};

outcome open_store(const store_dir &dir)
{
    captured_stderr log;
    param_store s;
    param_set state;
    int result = s.open(dir.path().c_str(), state);
    outcome out{result, to_map(state), without_times(dir.contents()), log.text()};
    // Whatever it started from, it goes on committing, and what it set
    // aside stays as it is.
    if (result == 0) {
        files before = dir.contents();
        EXPECT_EQ(s.commit(make_set({{"after", "recovery"}})), 0);
        param_store again;
        param_set reread;
        EXPECT_EQ(again.open(dir.path().c_str(), reread, kestrovald::store_lock::none), 0);
        EXPECT_EQ(to_map(reread), (state_map{{"after", "recovery"}}));
        for (const auto &[name, bytes] : before) {
            if (name.find(".damaged-") != std::string::npos) {
                EXPECT_EQ(dir.contents()[name], bytes) << name;
            }
        }
        out.committed = without_times(dir.contents());
    }
    return out;
}

void expect_no_values_in(const std::string &log)
{
    for (const state_map *m : {&previous_state, &current_state})
        for (const auto &[name, value] : *m)
            EXPECT_EQ(log.find(value), std::string::npos) << log;
}

// state.0 holds the previous generation, state.1 the current one, each
// made by make_file (which may leave it out, or damage it).
struct row {
    const char *what;
    std::function<void(const store_dir &)> make;
    int result;
    const state_map *state; // null: an empty state
    files after;
    const char *log; // a text the log must hold
};

void write_both(const store_dir &dir, const std::string &previous, const std::string &current)
{
    dir.write("state.0", previous);
    dir.write("state.1", current);
}

void check(const row &r)
{
    SCOPED_TRACE(r.what);
    store_dir dir;
    r.make(dir);
    files before = dir.contents();
    outcome out = open_store(dir);
    EXPECT_EQ(out.result, r.result);
    EXPECT_EQ(out.state, r.state ? *r.state : state_map{});
    if (r.result < 0) {
        EXPECT_EQ(dir.contents(), before) << "a refused store is changed";
    } else {
        EXPECT_EQ(out.after, r.after);
    }
    EXPECT_NE(out.log.find(r.log), std::string::npos) << out.log;
    expect_no_values_in(out.log);
}

// The current file with another format version and a checksum that holds.
std::string with_version(std::uint32_t version)
{
    std::string body = current_bytes.substr(0, current_bytes.size() - 4);
    body[8] = static_cast<char>(version);
    return store_test::with_checksum(body);
}

TEST(StoreDamageTest, StartsFromTheNewestGoodGeneration)
{
    const files kept_current{{"state.0", previous_bytes}};
    // clang-format off
    const row rows[] = {
        {"both good", [](const store_dir &d) { write_both(d, previous_bytes, current_bytes); }, 0,
         &current_state, {{"state.0", previous_bytes}, {"state.1", current_bytes}},
         "generation 2"},
        {"the slots the other way round",
         [](const store_dir &d) { write_both(d, current_bytes, previous_bytes); }, 0,
         &current_state, {{"state.0", current_bytes}, {"state.1", previous_bytes}},
         "generation 2"},
        {"current missing, previous good", [](const store_dir &d) { d.write("state.0", previous_bytes); },
         0, &previous_state, {{"state.0", previous_bytes}}, "generation 1"},
        {"current empty", [](const store_dir &d) { write_both(d, previous_bytes, ""); }, 0,
         &previous_state, {{"state.0", previous_bytes}, {"state.1", ""}},
         "<4>kestrovald: "},
        {"current of an unknown format version",
         [](const store_dir &d) { write_both(d, previous_bytes, with_version(2)); }, 0,
         &previous_state, {{"state.0", previous_bytes}, {"state.1.damaged-T", with_version(2)}},
         "state.1 is damaged (unknown format version), which no cut commit leaves: set aside as "
         "state.1.damaged-"},
        {"previous damaged, current good",
         [](const store_dir &d) { write_both(d, previous_bytes.substr(1), current_bytes); }, 0,
         &current_state, {{"state.0", previous_bytes.substr(1)}, {"state.1", current_bytes}},
         "state.0 is damaged (not a store file): either a commit was cut short by a crash or a power cut and "
         "never answered, or the slot was damaged after its commit was answered"},
        {"current a directory",
         [](const store_dir &d) {
             d.write("state.0", previous_bytes);
             ASSERT_EQ(::mkdir(d.file("state.1").c_str(), 0700), 0);
         },
         0, &previous_state, {{"state.0", previous_bytes}, {"state.1.damaged-T", "<dir>"}},
         "state.1 is damaged (not a regular file)"},
        {"current a FIFO (open must not block)",
         [](const store_dir &d) {
             d.write("state.0", previous_bytes);
             ASSERT_EQ(::mkfifo(d.file("state.1").c_str(), 0600), 0);
         },
         0, &previous_state, {{"state.0", previous_bytes}, {"state.1.damaged-T", "<fifo>"}},
         "state.1 is damaged (not a regular file)"},
        {"current a symbolic link to a good file",
         [](const store_dir &d) {
             d.write("state.0", previous_bytes);
             d.write("elsewhere", current_bytes);
             ASSERT_EQ(::symlink("elsewhere", d.file("state.1").c_str()), 0);
         },
         0, &previous_state,
         {{"state.0", previous_bytes}, {"elsewhere", current_bytes}, {"state.1.damaged-T", "<link>"}},
         "state.1 is damaged (not a regular file)"},
        {"an unfinished commit's temporary files",
         [](const store_dir &d) {
             write_both(d, previous_bytes, current_bytes);
             d.write("state.0.tmp", encoded({{"never", "committed"}}, 3));
             d.write("state.1.tmp", "torn");
         },
         0, &current_state, {{"state.0", previous_bytes}, {"state.1", current_bytes}},
         "removed"},
        {"only a temporary file: the first commit never finished",
         [](const store_dir &d) { d.write("state.0.tmp", encoded({{"never", "committed"}}, 1)); }, 0,
         nullptr, {}, "generation 0"},
        {"files of other names only", [](const store_dir &d) { d.write("README", "x"); }, 0, nullptr,
         {{"README", "x"}}, "generation 0"},
    };
    // clang-format on
    for (const row &r : rows)
        check(r);
}

TEST(StoreDamageTest, RefusesAStoreWithNoGoodGeneration)
{
    // clang-format off
    const row rows[] = {
        {"both damaged",
         [](const store_dir &d) { write_both(d, previous_bytes.substr(0, 30), current_bytes + "x"); },
         -EBADMSG, nullptr, {}, "no good generation"},
        {"the only one damaged", [](const store_dir &d) { d.write("state.1", current_bytes.substr(2)); },
         -EBADMSG, nullptr, {}, "state.1 is damaged (not a store file)"},
        {"the only one empty", [](const store_dir &d) { d.write("state.0", ""); }, -EBADMSG, nullptr,
         {}, "state.0 is damaged (empty file)"},
        {"both of the wrong type",
         [](const store_dir &d) {
             ASSERT_EQ(::mkdir(d.file("state.0").c_str(), 0700), 0);
             ASSERT_EQ(::mkfifo(d.file("state.1").c_str(), 0600), 0);
         },
         -EBADMSG, nullptr, {}, "no good generation"},
        {"damaged, with a temporary file that is kept too",
         [](const store_dir &d) {
             d.write("state.0", "garbage");
             d.write("state.1.tmp", current_bytes);
         },
         -EBADMSG, nullptr, {}, "state.0 is damaged (too short)"},
    };
    // clang-format on
    for (const row &r : rows)
        check(r);
}

// Every shorter length of the current file, and one bit flipped at every
// position: each is found and the previous one used; the next commit
// writes over it, leaving no file behind, but one that names another
// format version, which is set aside. Without a previous one, each is
// refused.
TEST(StoreDamageTest, TruncatedAtEveryLengthOrOneBitFlippedAnywhere)
{
    std::vector<std::pair<std::string, std::string>> damaged;
    for (std::size_t length = 0; length < current_bytes.size(); ++length)
        damaged.push_back({"truncated to " + std::to_string(length), current_bytes.substr(0, length)});
    for (std::size_t bit = 0; bit < current_bytes.size() * 8; ++bit) {
        std::string flipped = current_bytes;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        damaged.push_back({"bit " + std::to_string(bit) + " flipped", flipped});
    }
    for (const auto &[what, bytes] : damaged) {
        SCOPED_TRACE(what);
        {
            store_dir dir;
            write_both(dir, previous_bytes, bytes);
            outcome out = open_store(dir);
            EXPECT_EQ(out.result, 0);
            EXPECT_EQ(out.state, previous_state);
            bool other_version = bytes.size() >= 12 && bytes.compare(8, 4, current_bytes, 8, 4) != 0;
            const char *kept = other_version ? "state.1.damaged-T" : "state.1";
            EXPECT_EQ(out.after, (files{{"state.0", previous_bytes}, {kept, bytes}}));
            EXPECT_EQ(out.committed.size(), other_version ? 3u : 2u);
            EXPECT_EQ(out.committed.count("state.1"), 1u);
            EXPECT_NE(out.log.find("<4>kestrovald: "), std::string::npos) << out.log;
        }
        {
            store_dir dir;
            dir.write("state.1", bytes);
            outcome out = open_store(dir);
            EXPECT_EQ(out.result, -EBADMSG);
            EXPECT_EQ(dir.contents(), (files{{"state.1", bytes}}));
        }
    }
    std::printf("%zu damaged forms of a %zu-byte file, each refused\n", damaged.size(),
                current_bytes.size());
}

// What the warning of a damaged slot beside a good one says: what was
// found, the generation and slot served, whether the slot stays or is set
// aside, and whether an answered request may be lost. A flipped byte and a
// cut commit of the next generation look alike, so that line says "or";
// a slot whose header names an older generation loses nothing.
TEST(StoreDamageTest, TellsWhatWasFoundWhatIsServedAndWhatMayBeLost)
{
    std::string flipped = current_bytes;
    flipped[current_bytes.find("secret-current")] ^= 0x20;
    const std::string next = encoded({{"HWID", "hwid-next"}, {"VURNNSKEY", "secret-next"}}, 3);
    // The commit of generation 3 cut over the spare, state.0: the new
    // header landed, or only the end of the file did.
    const std::string cut_new_header = next.substr(0, 30) + previous_bytes.substr(30);
    const std::string cut_old_header = previous_bytes.substr(0, 30) + next.substr(30);
    // The commit of generation 3 failed, and its slot was made unreadable.
    const std::string voided = std::string(8, '\0') + next.substr(8);
    struct case_row {
        const char *what;
        std::string slot0, slot1;
        const state_map *served;
        std::vector<std::string> said;
        const char *not_said;
    };
    // clang-format off
    const case_row rows[] = {
        {"the current slot with one byte flipped", previous_bytes, flipped, &previous_state,
         {"state.1 is damaged (checksum mismatch) (its header names generation 2): either a commit was cut short "
          "by a crash or a power cut and never answered, or the slot was damaged after its commit was answered, "
          "and then a request answered after generation 1 is lost.",
          "Serving generation 1 from state.0; state.1 stays, and the next commit writes over it: see RECOVERY in "
          "kestrovald(8) before the next request"},
         "no answered request is lost"},
        {"the spare cut in its commit, the new header written", cut_new_header, current_bytes, &current_state,
         {"state.0 is damaged (checksum mismatch) (its header names generation 3): either a commit was cut short",
          "a request answered after generation 2 is lost",
          "Serving generation 2 from state.1; state.0 stays"},
         "set aside"},
        {"the spare cut in its commit, the old header kept", cut_old_header, current_bytes, &current_state,
         {"state.0 is damaged (checksum mismatch) and names generation 1, older than the one served: a commit cut "
          "short by a crash or a power cut leaves this, or damage to the previous generation; no answered request "
          "is lost. Serving generation 2 from state.1; state.0 stays, and the next commit writes over it"},
         "is lost if"},
        {"a failed commit's slot, made unreadable", voided, current_bytes, &current_state,
         {"state.0 is damaged (not a store file): its magic is zero bytes, as the service leaves a commit that failed "
          "and was answered with MediaError; no answered request is lost. Serving generation 2 from state.1; state.0 "
          "stays, and the next commit writes over it"},
         "either a commit"},
        {"a new spare cut before its first write", previous_bytes, "", &previous_state,
         {"state.1 is damaged (empty file): either a commit was cut short",
          "a request answered after generation 1 is lost", "Serving generation 1 from state.0; state.1 stays"},
         "its header names"},
        {"the current slot of another format version", previous_bytes, with_version(2), &previous_state,
         {"state.1 is damaged (unknown format version), which no cut commit leaves: set aside as "
          "state.1.damaged-",
          ". Serving generation 1 from state.0; a request answered after generation 1 is lost if the damage came "
          "after its answer (see RECOVERY in kestrovald(8))"},
         "stays"},
    };
    // clang-format on
    for (const case_row &r : rows) {
        SCOPED_TRACE(r.what);
        store_dir dir;
        write_both(dir, r.slot0, r.slot1);
        outcome out = open_store(dir);
        ASSERT_EQ(out.result, 0);
        EXPECT_EQ(out.state, *r.served);
        EXPECT_NE(out.log.find("<4>kestrovald: " + dir.path() + "/"), std::string::npos) << out.log;
        for (const std::string &text : r.said)
            EXPECT_NE(out.log.find(text), std::string::npos) << text << "\n" << out.log;
        EXPECT_EQ(out.log.find(r.not_said), std::string::npos) << out.log;
        EXPECT_EQ(out.log.find("unfinished commit"), std::string::npos) << out.log;
        expect_no_values_in(out.log);
    }
}

// A slot damaged again in the same second gets a name of its own: nothing
// set aside is ever overwritten.
TEST(StoreDamageTest, SetsAsideEachDamagedFileUnderItsOwnName)
{
    store_dir dir;
    const std::string first = with_version(2), second = with_version(3);
    write_both(dir, previous_bytes, first);
    ASSERT_EQ(open_store(dir).result, 0);
    // open_store committed once more: state.1 is the current slot again.
    dir.write("state.1", second);
    outcome out = open_store(dir);
    ASSERT_EQ(out.result, 0);
    int set_aside = 0;
    std::vector<std::string> kept;
    for (const auto &[name, bytes] : dir.contents())
        if (name.rfind("state.1.damaged-", 0) == 0) {
            ++set_aside;
            kept.push_back(bytes);
        }
    EXPECT_EQ(set_aside, 2);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{first, second}));
}

} // namespace
