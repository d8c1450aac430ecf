// SPDX-License-Identifier: LGPL-2.1-or-later
// The fixture of the tool's cases: a parameter directory filled as a case
// says, and the system bus with the stand-in parameter service on it.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/bus_fixture.h"
#include "support/sandbox.h"

namespace tool_test {

// One entry of the parameter directory.
struct entry {
    enum class kind : char { file, directory, huge, fifo, link } what = kind::file;
    std::string name;
    std::string bytes; // a link's text
    mode_t mode = 0644;
};

inline entry file(std::string name, std::string bytes)
{
    return {entry::kind::file, std::move(name), std::move(bytes)};
}

// A file that its mode keeps from every reader but root with its
// capabilities: EACCES for the tool.
inline entry unreadable(std::string name)
{
    return {entry::kind::file, std::move(name), "secret", 0};
}

// A directory where a parameter file is expected: opening it works,
// reading it fails (EIO from the library).
inline entry directory(std::string name)
{
    return {entry::kind::directory, std::move(name), {}};
}

// A FIFO that no one writes, where a parameter file is expected: a read
// that waited for a writer would never end (EIO at once from the library).
inline entry fifo(std::string name)
{
    return {entry::kind::fifo, std::move(name), {}};
}

// A symbolic link to `target` where a parameter file is expected: the
// library follows it (ENOENT when it leads nowhere).
inline entry linked(std::string name, std::string target)
{
    return {entry::kind::link, std::move(name), std::move(target)};
}

// A file larger than any process can allocate, yet taking no memory: a
// sparse file of 2^60 bytes. Its value cannot be held (ENOMEM from the
// library), on a 32-bit device and a 64-bit host alike.
inline entry huge(std::string name)
{
    return {entry::kind::huge, std::move(name), {}};
}

using entries = std::vector<entry>;

inline void fill(const entries &all)
{
    for (const entry &e : all) {
        std::string path = sandbox::param_path(e.name);
        if (e.what == entry::kind::directory)
            EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        else if (e.what == entry::kind::fifo)
            EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
        else if (e.what == entry::kind::link)
            EXPECT_EQ(::symlink(e.bytes.c_str(), path.c_str()), 0) << path;
        else
            sandbox::write_param(e.name, e.bytes, e.mode);
        if (e.what == entry::kind::huge) {
            EXPECT_EQ(::truncate(path.c_str(), off_t{1} << 60), 0) << path;
        }
    }
}

// Writes a file of the sandbox's /run that is no parameter.
inline void write_text(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "we");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << path;
    EXPECT_EQ(std::fclose(f), 0) << path;
}

// The bus and the service of BusTest, but started only when a case wants
// them: the derived test calls start() from its body, once it knows its
// case.
class ToolTest : public BusTest {
protected:
    void populate() override {}

    void start(const entries &all, bool with_service)
    {
        fill(all);
        if (with_service)
            BusTest::populate();
    }
};

} // namespace tool_test
