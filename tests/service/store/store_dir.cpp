// SPDX-License-Identifier: LGPL-2.1-or-later
#include "store_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crc32.h"
#include "log.h"
#include "store_format.h"
#include "support/journal_stream.h"

namespace store_test {

store_dir::store_dir()
{
    std::string templ = std::filesystem::temp_directory_path().string() + "/kestrovald-store-XXXXXX";
    // mkdtemp fills in the six X in place, so templ holds the real name by the time path_ takes
    // it. ADD_FAILURE is used because gtest's fatal assertions return from the function and cannot
    // stand in a constructor.
    if (!::mkdtemp(templ.data()))
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = templ;
}

store_dir::~store_dir()
{
    // With an error_code, remove_all reports a failure there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> store_dir::contents() const
{
    std::map<std::string, std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
        std::string name = entry.path().filename();
        // symlink_status does not follow links, so a link to a good file still shows as a link.
        // The FIFO test must come before read(), whose open would wait for a writer.
        auto status = entry.symlink_status();
        if (std::filesystem::is_symlink(status))
            out[name] = "<link>";
        else if (std::filesystem::is_directory(status))
            out[name] = "<dir>";
        else if (std::filesystem::is_fifo(status))
            out[name] = "<fifo>";
        else
            out[name] = read(name);
    }
    return out;
}

void store_dir::write(const std::string &name, const std::string &bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
}

std::string store_dir::read(const std::string &name) const
{
    // A file that cannot be opened reads as an empty string, just like an empty one.
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

kestrovald::param_set make_set(const state_map &m)
{
    kestrovald::param_set s;
    for (const auto &[name, value] : m)
        EXPECT_EQ(s.set(name, value), 0);
    return s;
}

state_map to_map(const kestrovald::param_set &s)
{
    state_map m;
    for (const kestrovald::param &p : s)
        m[std::string(p.name.view())] = std::string(p.value.view());
    return m;
}

std::string encoded(const state_map &m, std::uint64_t generation)
{
    kestrovald::byte_buffer out;
    EXPECT_EQ(kestrovald::store_encode(make_set(m), generation, out), 0);
    // The size is passed along, so zero bytes inside the file do not end the string.
    return {reinterpret_cast<const char *>(out.data.get()), out.size};
}

std::string with_checksum(const std::string &body)
{
    std::uint32_t sum =
        kestrovald::crc32(reinterpret_cast<const unsigned char *>(body.data()), body.size());
    std::string out = body;
    // Least significant byte first: a sum of 0x12345678 is appended as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(sum >> (8 * i) & 0xFF);
    return out;
}

int open_descriptors()
{
    int count = 0;
    // The iterator's own descriptor is counted too, so compare two results rather than reading one
    // as exact.
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::map<std::string, std::string> without_times(const std::map<std::string, std::string> &files)
{
    // Only the digits right after the dash go: "state.1.damaged-1700000000.1" becomes
    // "state.1.damaged-T.1". Names that differ in the time alone fall together into one entry.
    static const std::regex time(R"(\.damaged-[0-9]+)");
    std::map<std::string, std::string> out;
    for (const auto &[name, bytes] : files)
        out[std::regex_replace(name, time, ".damaged-T")] = bytes;
    return out;
}

captured_stderr::captured_stderr()
{
    std::fflush(stderr);
    file_ = ::memfd_create("stderr", MFD_CLOEXEC);
    // dup2 below closes what descriptor 2 refers to, so this copy is what the destructor restores
    // from.
    saved_ = ::dup(2);
    ::dup2(file_, 2);
    // The service's log under the journal, priorities and all.
    sandbox::name_journal_stream(2);
    kestrovald::log_find_journal();
}

captured_stderr::~captured_stderr()
{
    // Text still buffered belongs to the capture, so it must go out before descriptor 2 is
    // switched back.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(file_);
    ::unsetenv("JOURNAL_STREAM");
    kestrovald::log_find_journal();
}

std::string captured_stderr::text() const
{
    std::fflush(stderr);
    std::string out;
    char buffer[4096];
    ssize_t got;
    // pread leaves the file offset alone. Descriptor 2 shares that offset, so later output still
    // lands at the end and text() may be called repeatedly.
    for (off_t at = 0; (got = ::pread(file_, buffer, sizeof buffer, at)) > 0; at += got)
        out.append(buffer, static_cast<std::size_t>(got));
    return out;
}

} // namespace store_test
